// Times the OCPP schema check on OCPP 2.0.1 payloads made from every request
// and response schema, in three shapes: the required members only; every
// member but the vendor extension "customData", arrays of N items (default 3);
// and everything, with strings at their full length. Prints the largest
// payloads of each shape with the CPU time of one check (best of five
// batches), and the slowest.
//
//   tcu-schema-bench [items per array] [checks per payload]
#include "COcppSchema.h"
#include "SchemaSamples.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <time.h>
#include <vector>

namespace {

// CPU time of this thread: on a shared machine the wall clock also counts
// the time other processes had the core.
double threadMicros()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

struct Result {
    std::string name;
    size_t bytes;
    double micros;
};

bool run(const char *title, const testsupport::SampleShape &shape, int rounds)
{
    using ocpp::OcppVersion;
    std::vector<Result> results;
    for (const auto &entry : testsupport::schemasByName(COcppSchema::document(OcppVersion::V201))) {
        const std::string &name = entry.first;
        const size_t dot = name.rfind('.');
        const std::string action = name.substr(0, dot);
        const ocpp::SchemaKind kind =
            name.substr(dot) == ".req" ? ocpp::SchemaKind::Request : ocpp::SchemaKind::Response;
        const QByteArray payload = QByteArray::fromStdString(testsupport::sampleOf(entry.second, shape).dump());
        if (!COcppSchema::check(OcppVersion::V201, action.c_str(), kind, payload).valid()) {
            std::fprintf(stderr, "%s: the sample is not valid\n", name.c_str());
            return false;
        }
        // the best of five batches: the others of a shared machine only ever add time
        double us = 0;
        for (int batch = 0; batch < 5; ++batch) {
            const int n = std::max(1, rounds / 5);
            const double start = threadMicros();
            for (int i = 0; i < n; ++i)
                COcppSchema::check(OcppVersion::V201, action.c_str(), kind, payload);
            const double t = (threadMicros() - start) / n;
            us = batch == 0 ? t : std::min(us, t);
        }
        results.push_back({name, size_t(payload.size()), us});
    }
    std::sort(results.begin(), results.end(), [](const Result &a, const Result &b) { return a.bytes > b.bytes; });
    double total = 0;
    for (const Result &r : results)
        total += r.micros;
    std::printf("\n%s: %zu payloads, mean %.2f us/check\n", title, results.size(), total / double(results.size()));
    std::printf("  %-40s %8s %10s\n", "largest", "bytes", "us/check");
    for (size_t i = 0; i < results.size() && i < 6; ++i)
        std::printf("  %-40s %8zu %10.2f\n", results[i].name.c_str(), results[i].bytes, results[i].micros);
    const auto slowest = std::max_element(results.begin(), results.end(),
                                          [](const Result &a, const Result &b) { return a.micros < b.micros; });
    std::printf("  slowest: %s, %zu bytes, %.2f us/check\n", slowest->name.c_str(), slowest->bytes, slowest->micros);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const int items = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;
    const auto built = std::chrono::steady_clock::now();
    if (!COcppSchema::preload(ocpp::OcppVersion::V201)) {
        std::fprintf(stderr, "the OCPP 2.0.1 schemas cannot be built\n");
        return 1;
    }
    std::printf("OCPP 2.0.1 schema set built in %.1f ms; %d checks per payload\n",
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - built).count(), rounds);

    testsupport::SampleShape required;
    required.allMembers = false;
    testsupport::SampleShape members;
    members.customData = false;
    members.arrayItems = items;
    testsupport::SampleShape everything;
    everything.arrayItems = items;
    everything.fullLength = true;
    const std::string itemsText = std::to_string(items) + (items == 1 ? " item" : " items");
    return run("required members only", required, rounds)
                   && run(("every member but customData, arrays of " + itemsText).c_str(), members, rounds)
                   && run(("everything at full length, arrays of " + itemsText).c_str(), everything, rounds)
               ? 0
               : 1;
}
