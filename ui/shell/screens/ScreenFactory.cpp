#include "screens/ScreenFactory.h"

// Every maker is registered by app/ at start-up; until then make() gives null.
#define TCU_DEFINE_SCREEN_MAKER(name, Screen, ...) ScreenMaker<Screen, __VA_ARGS__> ScreenFactory::name;
TCU_SCREEN_MAKERS(TCU_DEFINE_SCREEN_MAKER)
#undef TCU_DEFINE_SCREEN_MAKER

namespace {

// Every maker of the factory, by name.
template <class Visit>
void eachMaker(Visit &&visit)
{
#define TCU_VISIT_SCREEN_MAKER(name, ...) visit(#name, ScreenFactory::name);
    TCU_SCREEN_MAKERS(TCU_VISIT_SCREEN_MAKER)
#undef TCU_VISIT_SCREEN_MAKER
}

} // namespace

void ScreenFactory::clearMakers()
{
    eachMaker([](const char *, auto &maker) { maker.set(nullptr); });
}

QStringList ScreenFactory::unregisteredMakers()
{
    QStringList names;
    eachMaker([&names](const char *name, const auto &maker) {
        if (!maker.registered())
            names << QLatin1String(name);
    });
    return names;
}
