#include "session/NoticeData.h"

#include "engine/Reflect.h"

namespace cs {

CS_REFLECT(NoticeData, "NoticeData") {
    t.Base<Object>();
    t.Field("popupData", &NoticeData::popupData);
    t.Field("rollingData", &NoticeData::rollingData);
}

}  // namespace cs
