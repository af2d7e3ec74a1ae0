/*
 * Gathers facts about the machine from the engine, the renderer and SDL when the component starts,
 * then logs them as label and value pairs.
 */
#include "platform/DeviceInfo.h"

#include <SDL.h>

#include <string>

#include "engine/AudioDevice.h"
#include "engine/Device.h"
#include "engine/Log.h"
#include "engine/Reflect.h"
#include "engine/Value.h"
#include "engine/render/GraphicsInfo.h"

namespace cs {

namespace {

// Whether SDL's sensor subsystem finds a gyroscope.
bool HasGyroscope() {
    // Device queries need the subsystem running. SDL counts these starts, so the quit below gives
    // back just this one and leaves other users' sensors on; a failed start has nothing to give
    // back.
    if (SDL_InitSubSystem(SDL_INIT_SENSOR) != 0) return false;
    bool found = false;
    // Stops at the first gyroscope; with no sensors the loop never runs and the answer is false.
    for (int i = 0; i < SDL_NumSensors() && !found; ++i)
        found = SDL_SensorGetDeviceType(i) == SDL_SENSOR_GYRO;
    SDL_QuitSubSystem(SDL_INIT_SENSOR);
    return found;
}

std::string Bool(bool b) {
    return Value(b).ToString();
}

}  // namespace

void DeviceInfo::Start() {
    const GraphicsFacts g = QueryGraphicsFacts();
    // All values are collected before the first line is logged, in the order they will appear.
    const std::pair<const char*, std::string> lines[] = {
        {"设备模型 ", Device::DeviceModel()},
        {"设备名称 ", Device::DeviceName()},
        {"设备类型（PC电脑，掌上型） ", "Desktop"},
        {"系统内存大小MB ", std::to_string(Device::SystemMemoryMB())},
        {"操作系统 ", Device::OperatingSystem()},
        {"设备唯一标识符 ", Device::DeviceUniqueIdentifier()},
        {"显卡ID ", std::to_string(g.deviceId)},
        {"显卡名称 ", g.deviceName},
        {"显卡类型 ", g.apiType},
        {"显卡供应商 ", g.vendor},
        {"显卡供应唯一ID ", std::to_string(g.vendorId)},
        {"显卡版本号 ", g.version},
        {"显存大小MB ", std::to_string(g.memoryMB)},
        {"显卡是否支持多线程渲染 ", Bool(g.multiThreaded)},
        {"支持的渲染目标数量 ", std::to_string(g.renderTargets)},
        {"Gyroscope ", Bool(HasGyroscope())},
        {"Audio device ", Bool(AudioDevice::Instance().IsOpen())},
    };
    for (const auto& [label, value] : lines) Log::Info(label + value);
}

CS_REFLECT(DeviceInfo, "DeviceInfo", "Writes a report of the device to the log at its first frame") {
    t.Base<Component>();
}

}  // namespace cs
