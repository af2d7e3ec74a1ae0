#pragma once

#include <string>

// Owner names and private event names of the shell components that use the
// bus, under the constant names each component holds them by. Each component
// takes its own constant from here (e.g. `PopWinManager::ClazzName`) and
// registers it with its class, which is where scripts read it.
namespace cs::bus_names {

namespace AskedPopWin {
inline const std::string ClassName = "AskedPopWin";
}
namespace TipPopWin {
inline const std::string ClassName = "TipPopWin";
}
namespace PopWinManager {
inline const std::string ClazzName = "PopWinManager";
}
namespace TopTipsPanel {
inline const std::string ClazzName = "TopTipsPanel";
}
namespace HotfixLoading {
inline const std::string Name = "HotfixLoading";
}
namespace HotfixLoadScript {
inline const std::string ClazzName = "HotfixLoadScript";
inline const std::string EventName = "HotfixLoadScriptEventName";
inline const std::string RequesMsgResult = "HotfixLoadScriptRequesMsgResult";
}  // namespace HotfixLoadScript
namespace Login {
inline const std::string ClazzName = "Login";
}
namespace SignInWithAppleBtnLogin {
inline const std::string ClazzName = "SignInWithAppleBtnLogin";
inline const std::string EventName = "SignInWithAppleBtnLoginEventName";
inline const std::string CloseSignBtn = "CloseSignBtn";
}  // namespace SignInWithAppleBtnLogin

// Instructions the platform bridge publishes on "GameInvokeArea", without
// an area prefix; each carries a string value.
namespace PlatformResults {
inline const std::string XL_OpenIDHold = "XL_OpenIDHold";
inline const std::string XL_NeekNameHold = "XL_NeekNameHold";
inline const std::string XL_HeadImgUrlHold = "XL_HeadImgUrlHold";
inline const std::string XL_SexHold = "XL_SexHold";
inline const std::string XL_ShareOpenID = "XL_ShareOpenID";
inline const std::string XL_ShareRoomID = "XL_ShareRoomID";
inline const std::string XL_ShareRoomToken = "XL_ShareRoomToken";
inline const std::string XL_CallBackFunc = "XL_CallBackFunc";
inline const std::string EAPayResult = "EAPayResult";
}  // namespace PlatformResults

}  // namespace cs::bus_names
