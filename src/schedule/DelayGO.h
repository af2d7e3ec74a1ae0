#pragma once

#include <memory>

#include "engine/Component.h"
#include "schedule/DelayParam.h"

namespace cs {

// Counts one delayed action down frame by frame on its own scene object and
// runs it once, on the main thread, when the delay has elapsed.
class DelayGO : public Component {
    CS_OBJECT(DelayGO)

    void Init(std::shared_ptr<DelayParam> data);

    void Update() override;
    void OnDestroy() override;

private:
    std::shared_ptr<DelayParam> _data;
};

}  // namespace cs
