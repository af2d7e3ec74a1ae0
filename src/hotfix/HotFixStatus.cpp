#include "hotfix/HotFixStatus.h"

#include "engine/Reflect.h"

namespace cs {

namespace {

// What scripts see of the enumeration: a class of read-only int constants.
class HotFixStatusType {
    CS_STATIC_CLASS(HotFixStatusType)
};

}  // namespace

CS_REFLECT(HotFixStatusType, "HotFixStatus", "The stage of the hot update") {
    using enum HotFixStatus;
    t.EnumConstants<HotFixStatus>({{"None", None},
                                   {"Version", Version},
                                   {"Waitting", Waitting},
                                   {"Loading", Loading},
                                   {"Comparison", Comparison},
                                   {"Finished", Finished}});
}

}  // namespace cs
