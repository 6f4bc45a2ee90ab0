// GetDiagnostics (17) and GetLog (55) of OCPP 1.6 with their status reports,
// DiagnosticsStatusNotification (18) and LogStatusNotification (56).
//
// The reader stores the request and answers it; the network thread's pass
// runs the upload job (COcpp16PlatFormWritThread::mythread_DiagnosticsFlag_run);
// the job's statuses go out from the writer's charge-point pass in order.
// The file name is always made by the station and appended to the location.
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>

// The GetDiagnostics log range (epoch seconds).
extern std::atomic<uint32_t> GetDiagnosticsStartTimeStamp;
extern std::atomic<uint32_t> GetDiagnosticsStopTimeStamp;

namespace ocpp16 {

enum DiagnosticsStatus : uint8_t { DiagIdle = 1, DiagUploaded = 2, DiagUploadFailed = 3, DiagUploading = 4 };
enum LogStatus : uint8_t { LogUploaded = 4, LogUploadFailure = 5, LogUploading = 6 };

// "Idle", "Uploaded", "UploadFailed", "Uploading"; "" outside 1..4.
const char *diagnosticsStatusName(int status);
// "BadMessage" .. "Uploading" for 0..6; "" outside.
const char *uploadLogStatusName(int status);
// 1 "DiagnosticsLog", 2 "SecurityLog" (case-insensitive substring), else 0.
int logTypeNum(const char *text);

// The file names of the latest requests (only the station's own names).
QString diagnosticsFileName();
QString logFileName();
// The requestId of the latest accepted GetLog.
int32_t logRequestId();

void registerDiagnostics();

} // namespace ocpp16
