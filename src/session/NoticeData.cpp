/*
 * Registers both notice lists with the reflection layer under the names of their members.
 */
#include "session/NoticeData.h"

#include "engine/Reflect.h"

namespace cs {

CS_REFLECT(NoticeData, "NoticeData", "The last popup and rolling notice lists received") {
    t.Base<Object>();
    t.Field("popupData", &NoticeData::popupData);
    t.Field("rollingData", &NoticeData::rollingData);
}

}  // namespace cs
