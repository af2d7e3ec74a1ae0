#pragma once

#include "engine/Object.h"
#include "engine/Value.h"

namespace cs {

// The notice store: the last popup and rolling notice lists received, each
// replaced whole by a successful fetch. Null until the first one.
class NoticeData : public Object {
    CS_OBJECT(NoticeData)

    ListPtr popupData;
    ListPtr rollingData;
};

}  // namespace cs
