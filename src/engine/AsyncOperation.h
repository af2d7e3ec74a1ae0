#pragma once

namespace cs {

// Work that completes on a later frame (an HTTP request, a scene or bundle
// load, a file read). Routines await it; the frame loop polls IsDone().
class AsyncOperation {
public:
    virtual ~AsyncOperation() = default;
    virtual bool IsDone() const = 0;
    // 0 to 1; operations that cannot tell report 0 until done, then 1.
    virtual float Progress() const { return IsDone() ? 1.0f : 0.0f; }
};

}  // namespace cs
