/*
 * Links the phone's native layer with the game: callbacks arriving by method name are logged and
 * sent on as game messages, and social calls go out to the native social object. For a web payment
 * it asks a service for an access key, waits for the answer in a routine, decodes it and hands the
 * key to the native activity. Awake must win the singleton slot before the object is named as
 * callback target. The last key received is remembered so that later log lines can be masked.
 */
#include "platform/PlatformToolsManager.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <algorithm>

#include "core/GameEvents.h"
#include "core/GameEventsOwnerNames.h"
#include "core/GodGame.h"
#include "engine/HttpRequest.h"
#include "engine/Log.h"
#include "engine/Reflect.h"
#include "engine/Singleton.h"
#include "platform/NativePlatform.h"
#include "platform/SecretText.h"
#include "platform/ToolsClassAnswers.h"

namespace cs {

namespace {

SingletonSlot<PlatformToolsManager> gIns;

namespace names = bus_names::PlatformResults;

// Percent-encodes everything but the unreserved characters.
std::string UrlEncode(const std::string& text) {
    // The byte is taken as unsigned so that its high half stays within the table for values above
    // 127. A space (0x20) becomes "%20", and the bytes C3 A9 of "é" become "%C3%A9".
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The access key of an answer {"data": text of {"data": key}}; empty with the reason when it has none.
std::string DecodeAccessKey(const std::string& text, std::string& why) {
    // Parsing with exceptions off turns malformed text into a discarded value, which fails the
    // object test below, so bad input ends in `why` and not in a throw.
    const nlohmann::json outer = nlohmann::json::parse(text, nullptr, false);
    if (!outer.is_object()) {
        why = "the answer is not a JSON object";
        return {};
    }
    auto data = outer.find("data");
    if (data == outer.end() || !data->is_string()) {
        why = "the answer has no \"data\" text";
        return {};
    }
    // The inner object arrives as a string and needs a second parse: {"data":"{\"data\":\"abc\"}"}
    // gives abc. An inner object placed there directly, without quotes, was already refused above.
    const nlohmann::json inner = nlohmann::json::parse(data->get<std::string>(), nullptr, false);
    if (!inner.is_object()) {
        why = "its \"data\" is not the text of a JSON object";
        return {};
    }
    auto key = inner.find("data");
    // An empty key counts as none, since callers tell failure from success by the empty return
    // value.
    if (key == inner.end() || !key->is_string() || key->get<std::string>().empty()) {
        why = "its inner object has no \"data\" key";
        return {};
    }
    return key->get<std::string>();
}

// The answer for the log when it did not decode: a JSON answer with every text longer than 8
// characters cut to its prefix, anything else its first 512 bytes.
std::string WithTextsMasked(const std::string& text) {
    // Walking and writing the JSON again recurse: a deeply nested answer is not rebuilt.
    int depth = 0, deepest = 0;
    // Brackets inside a string are not nesting, so quotes and backslash escapes are followed:
    // {"a":"[["} has a depth of 1, and an escaped quote does not end its string.
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // Keeps the greatest depth seen, not the current one: [[1],[2]] returns to 0 but
            // counts as 2.
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    // The depth is measured by a plain loop, so this decision comes before any recursive step. A
    // depth of 32 is still shown; 33 is not.
    if (deepest > 32) return fmt::format("(an answer of {} bytes, nested too deeply to show)", text.size());
    nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded()) return text.size() <= 512 ? text : text.substr(0, 512) + "…";
    // A lambda cannot name itself, so it receives itself as `self` in order to recurse.
    auto mask = [](nlohmann::json& j, auto& self) -> void {
        if (j.is_string()) {
            const std::string s = j.get<std::string>();
            if (s.size() > 8) j = MaskSecret(s);
        } else if (j.is_structured()) {
            // Iterating an object visits its values only, so member names stay readable in the log
            // while long values are cut.
            for (auto& item : j) self(item, self);
        }
    };
    mask(parsed, mask);
    // By default dump throws on invalid UTF-8; the replace handler writes a replacement character,
    // so logging a bad answer cannot end the routine.
    return parsed.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// Returns whatever the slot holds now, so callers must allow for null before Awake and after
// OnDestroy.
PlatformToolsManager* PlatformToolsManager::Ins() {
    return gIns.Get();
}

void PlatformToolsManager::Awake() {
    // A component that does not get the slot stops here, before it can redirect the native
    // callbacks to its own scene object.
    if (!gIns.Claim(this)) return;
    NativePlatform& platform = NativePlatform::Current();
    platform.SetCallbackObject(GetSceneObject().GetName());
    // An object already assigned to `_sgJO`, which is a registered field, is kept; the platform is
    // asked only when it is null.
    if (!_sgJO) _sgJO = platform.SocialObject();
}

void PlatformToolsManager::OnDestroy() {
    // This runs for a component whose claim failed too, which is why the slot is told who is
    // releasing.
    gIns.Release(this);
}

// Compares with the last key decoded by RequestAccessKey, so a text is masked against that key
// only, not against earlier ones.
std::string PlatformToolsManager::Masked(const std::string& text) const {
    return RedactSecret(text, _lastAccessKey);
}

// The masking applies to the log line alone: listeners receive the value unchanged under the given
// instruction.
void PlatformToolsManager::Republish(const char* label, const std::string& instruction,
                                     const std::string& value) {
    Log::Warning(Masked(fmt::format("{}: {}", label, value)));
    GodGame::SendMessage(GameEvents::GameInvoke_Area, instruction, Value(value), 0, "", 10);
}

void PlatformToolsManager::LogStr(const std::string& value) {
    Log::Warning(Masked(value));
}
void PlatformToolsManager::OpenIDHold(const std::string& value) {
    Republish("OpenIDHold", names::XL_OpenIDHold, value);
}
void PlatformToolsManager::NeekNameHold(const std::string& value) {
    Republish("NeekNameHold", names::XL_NeekNameHold, value);
}
void PlatformToolsManager::HeadImgUrlHold(const std::string& value) {
    Republish("HeadImgUrlHold", names::XL_HeadImgUrlHold, value);
}
void PlatformToolsManager::SexHold(const std::string& value) {
    Republish("SexHold", names::XL_SexHold, value);
}
void PlatformToolsManager::ShareOpenID(const std::string& value) {
    // Besides being republished, this id is kept, because ShareGame passes it as its third
    // argument. OpenIDHold stores nothing.
    _myOpenID = value;
    Republish("ShareOpenID", names::XL_ShareOpenID, value);
}
void PlatformToolsManager::ShareRoomID(const std::string& value) {
    Republish("ShareRoomID", names::XL_ShareRoomID, value);
}
void PlatformToolsManager::ShareRoomToken(const std::string& value) {
    Republish("ShareRoomToken", names::XL_ShareRoomToken, value);
}
void PlatformToolsManager::CallBackFunc(const std::string& value) {
    Republish("CallBackFunc", names::XL_CallBackFunc, value);
}
void PlatformToolsManager::ShowEasebuzzLog(const std::string& value) {
    Log::Info(Masked("ShowEasebuzzLog: " + value));
}
void PlatformToolsManager::EAPayResult(const std::string& value) {
    // Written out instead of using Republish because this result is logged as information, not as
    // a warning; the message itself is sent the same way.
    Log::Info(Masked("EAPayResult: " + value));
    GodGame::SendMessage(GameEvents::GameInvoke_Area, names::EAPayResult, Value(value), 0, "", 10);
}

// Boxes the texts in the order given and calls the native method by name. Without a social object
// it does nothing, silently; a failed call becomes a warning, and in neither case does the caller
// learn of it.
void PlatformToolsManager::CallSocial(const char* method, std::vector<std::string> args) {
    if (!_sgJO) return;
    std::vector<Value> boxed(args.begin(), args.end());
    Outcome done = _sgJO->Call(method, boxed);
    if (!done.Ok()) Log::Warning(fmt::format("social object {}: {}", method, done.error));
}

void PlatformToolsManager::Login() {
    CallSocial("login", {});
}
void PlatformToolsManager::ShareText() {
    CallSocial("shareText", {_shareTitle, _shareText});
}
void PlatformToolsManager::ShareImage() {
    CallSocial("shareImage", {});
}
void PlatformToolsManager::ShareLink() {
    CallSocial("shareLink", {_shareTitle, _shareText, _shareLinkUrl});
}
void PlatformToolsManager::ShareGame() {
    // The native method receives these by position, so their order is part of the contract: title,
    // text, social id, room id, room token, address, image address.
    CallSocial("shareGame", {_shareTitle, _shareText, _myOpenID, _shareRoomID, _shareRoomToken, _shareGameUrl,
                             _shareGameImageUrl});
}

// Pairs names and values by position, so this table and the list built in
// EasebuzzRequestWebGetAccessKey must keep the same order. The values "7" and "1.50" with type 2
// give the query "txn_id=7&amount=1.50&type=2". Missing values shorten the query, and values
// beyond the table are ignored.
std::string PlatformToolsManager::AccessKeyUrl(const std::vector<std::string>& values, int type) const {
    static const char* keys[] = {"txn_id", "amount", "productinfo", "firstname",      "email", "phone",
                                 "surl",   "furl",   "udf1",        "udf2",           "udf3",  "udf4",
                                 "udf5",   "udf6",   "udf7",        "sub_merchant_id"};
    // All trailing slashes are removed, so the path joins with exactly one however the address was
    // entered.
    std::string base = _payDataURL;
    while (!base.empty() && base.back() == '/') base.pop_back();
    std::string url = base + "/client/ezPayGetData?";
    for (size_t i = 0; i < std::size(keys) && i < values.size(); ++i)
        url += fmt::format("{}={}&", keys[i], UrlEncode(values[i]));
    // Each pair above ends in "&", so the type follows directly; being an integer, it needs no
    // encoding.
    return url + fmt::format("type={}", type);
}

void PlatformToolsManager::EasebuzzRequestWebGetAccessKey(
    const std::string& txnID, const std::string& amount, const std::string& prodInfo,
    const std::string& firstName, const std::string& email, const std::string& phone, const std::string& surl,
    const std::string& furl, const std::string& udf1, const std::string& udf2, const std::string& udf3,
    const std::string& udf4, const std::string& udf5, const std::string& udf6, const std::string& udf7,
    const std::string& subMerchant_ID, int type) {
    // Checked before the routine starts, because an empty base would leave a bare path with no
    // host to ask.
    if (_payDataURL.empty()) {
        Log::Warning("PlatformToolsManager: no payment-data address (_payDataURL) is set; no payment");
        return;
    }
    // Returns once the routine is started; the outcome comes later, through the log and the
    // activity call, not to this caller.
    StartRoutine(RequestAccessKey(AccessKeyUrl({txnID, amount, prodInfo, firstName, email, phone, surl, furl,
                                                udf1, udf2, udf3, udf4, udf5, udf6, udf7, subMerchant_ID},
                                               type)));
}

// The address is taken by value so that it lives in the routine itself, which outlasts the call
// that started it. Every failure ends the routine early with a log line, and only a decoded key
// reaches the activity.
Routine PlatformToolsManager::RequestAccessKey(std::string url) {
    Log::Info(url);
    std::shared_ptr<HttpRequest> request = HttpRequest::Get(url, kAccessKeyTimeout);
    // The routine pauses here until the request is done, so the code below runs later and must not
    // count on state read before it.
    co_await WaitFor(request);
    if (!request->Error().empty()) {
        Log::Info(request->Error());
        Log::Info(Value(request->IsHttpError()).ToString());
        Log::Info(Value(request->IsNetworkError()).ToString());
        co_return;
    }
    // The size is tested before the answer is copied, parsed or logged; an answer of exactly the
    // limit is still accepted.
    if (request->Bytes().size() > kMaxAccessKeyAnswer) {
        Log::Warning(fmt::format("access key: the answer of {} bytes is above {}; no payment",
                                 request->Bytes().size(), kMaxAccessKeyAnswer));
        co_return;
    }
    const std::string text = request->Text();
    std::string why;
    const std::string key = DecodeAccessKey(text, why);
    // The key must be stored before the log line below, since Masked looks for `_lastAccessKey`. A
    // failed decode leaves the earlier key in place.
    if (!key.empty()) _lastAccessKey = key;
    // An answer of another shape may still carry a key somewhere: its texts are cut like one.
    Log::Info(key.empty() ? WithTextsMasked(text) : Masked(text));
    if (key.empty()) {
        Log::Warning("access key: " + why + "; no payment");
        co_return;
    }
    // The activity is asked for at the first payment that needs it and then reused. This is a
    // different member from `activity`, which the battery and clipboard calls use; when none is
    // found, the next payment asks again.
    if (!_activity) _activity = NativePlatform::Current().CurrentActivity();
    if (!_activity) {
        Log::Warning("access key: there is no activity; the payment screen is not opened");
        co_return;
    }
    const Value args[] = {Value(key)};
    Outcome opened = _activity->Call("CallEasebuzz", args);
    // The error text comes from the call that was given the key and might repeat it, so it is
    // masked as well.
    if (!opened.Ok()) Log::Warning(Masked("CallEasebuzz: " + opened.error));
}

void PlatformToolsManager::UpdateBatteryAndWifi() {
    // Both level fields are handed over for the new reading; GetBattery and GetWifi report the
    // last one, so call this first when fresh values matter.
    ReadBatteryAndWifi(androidObject.get(), activity, batteryPercent, wifiLevel);
}

bool PlatformToolsManager::Clipboard(const std::string& content) {
    // Only the fact of the copy is logged, not the content.
    Log::Info("copyTextToClipboard");
    return CopyToClipboard(androidObject.get(), activity, content);
}

// NativeMessages::Deliver finds the callbacks by the names registered here and wants exactly one
// argument. OpenIDHold can therefore be reached from the native side, while Login, which takes
// none, cannot. Renaming a callback here cuts it off from the native side, with only a warning in
// the log.
CS_REFLECT(PlatformToolsManager, "PlatformToolsManager", "The object the phone's native layer reports social login, invitations and web payments to; it republishes them on \"GameInvokeArea\"") {
    t.Base<Component>();
    t.StaticProperty("Ins", [] { return PlatformToolsManager::Ins(); }).Doc("The live platform tools manager (nil when none)");
    t.Field("_payDataURL", &PlatformToolsManager::_payDataURL).Doc("The payment-data service's base address, without a path");
    t.Field("_shareTitle", &PlatformToolsManager::_shareTitle).Doc("Title of the shares");
    t.Field("_shareText", &PlatformToolsManager::_shareText).Doc("Text of the shares");
    t.Field("_shareLinkUrl", &PlatformToolsManager::_shareLinkUrl).Doc("Link of the link share");
    t.Field("_shareRoomID", &PlatformToolsManager::_shareRoomID).Doc("Room id of the game share");
    t.Field("_shareRoomToken", &PlatformToolsManager::_shareRoomToken).Doc("Room token of the game share");
    t.Field("_shareGameUrl", &PlatformToolsManager::_shareGameUrl).Doc("Address of the game share");
    t.Field("_shareGameImageUrl", &PlatformToolsManager::_shareGameImageUrl).Doc("Image address of the game share");
    t.Field("_sgJO", &PlatformToolsManager::_sgJO).Doc("The native social object (nil without one)");
    t.Field("androidObject", &PlatformToolsManager::androidObject).Doc("The app's native tools object");
    t.Field("activity", &PlatformToolsManager::activity).Doc("The native activity");
    t.Field("batteryPercent", &PlatformToolsManager::batteryPercent).Doc("Battery level, 0 to 100, at the last reading");
    t.Field("wifiLevel", &PlatformToolsManager::wifiLevel).Doc("Wi-Fi signal level at the last reading");
    t.Field("_myOpenID", &PlatformToolsManager::_myOpenID).Doc("The player's social id, sent with the game share");
    t.Method("LogStr", &PlatformToolsManager::LogStr).Doc("Logs a line of the native side (an access key masked)", {"value"});
    t.Method("OpenIDHold", &PlatformToolsManager::OpenIDHold).Doc("Native login result: the social id, republished", {"value"});
    t.Method("NeekNameHold", &PlatformToolsManager::NeekNameHold).Doc("Native login result: the nickname, republished", {"value"});
    t.Method("HeadImgUrlHold", &PlatformToolsManager::HeadImgUrlHold).Doc("Native login result: the avatar address, republished", {"value"});
    t.Method("SexHold", &PlatformToolsManager::SexHold).Doc("Native login result: the sex, republished", {"value"});
    t.Method("ShareOpenID", &PlatformToolsManager::ShareOpenID).Doc("Invitation: the inviter's social id, republished", {"value"});
    t.Method("ShareRoomID", &PlatformToolsManager::ShareRoomID).Doc("Invitation: the room id, republished", {"value"});
    t.Method("ShareRoomToken", &PlatformToolsManager::ShareRoomToken).Doc("Invitation: the room token, republished", {"value"});
    t.Method("CallBackFunc", &PlatformToolsManager::CallBackFunc).Doc("A native callback's result, republished", {"value"});
    t.Method("ShowEasebuzzLog", &PlatformToolsManager::ShowEasebuzzLog).Doc("Logs a line of the payment SDK (an access key masked)", {"value"});
    t.Method("EAPayResult", &PlatformToolsManager::EAPayResult).Doc("Web payment result, republished", {"value"});
    t.Method("Login", &PlatformToolsManager::Login).Doc("Starts a social login");
    t.Method("ShareText", &PlatformToolsManager::ShareText).Doc("Shares the title and text");
    t.Method("ShareImage", &PlatformToolsManager::ShareImage).Doc("Shares an image");
    t.Method("ShareLink", &PlatformToolsManager::ShareLink).Doc("Shares the title, text and link");
    t.Method("ShareGame", &PlatformToolsManager::ShareGame).Doc("Shares a game room invitation");
    t.Method("EasebuzzRequestWebGetAccessKey", &PlatformToolsManager::EasebuzzRequestWebGetAccessKey).Doc("Asks the payment-data service for a web payment's access key and starts the payment with it", {"txnID", "amount", "prodInfo", "firstName", "email", "phone", "surl", "furl", "udf1", "udf2", "udf3", "udf4", "udf5", "udf6", "udf7", "subMerchant_ID", "type"});
    t.Method("InitHWPay", &PlatformToolsManager::InitHWPay).Doc("Does nothing (no such payment here)");
    t.Method("ProdPay", &PlatformToolsManager::ProdPay).Doc("Does nothing (no such payment here)", {"productIndex"});
    t.Method("UpdateBatteryAndWifi", &PlatformToolsManager::UpdateBatteryAndWifi).Doc("Reads the battery and Wi-Fi levels again");
    t.Method("GetBattery", &PlatformToolsManager::GetBattery).Doc("Battery level, 0 to 100, at the last reading");
    t.Method("GetWifi", &PlatformToolsManager::GetWifi).Doc("Wi-Fi signal level at the last reading");
    t.Method("Clipboard", &PlatformToolsManager::Clipboard).Doc("Puts the text on the clipboard; true when it went there", {"content"});
}

}  // namespace cs
