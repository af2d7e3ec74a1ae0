#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/Component.h"

namespace cs {

class NativeObject;

// The scene component the phone's native layer talks back to: it reports
// the results of a social login, a room invitation and a web payment by
// sending one string to a named method of this component's scene object
// (NativeMessages), and the component logs it and republishes it on the bus
// area "GameInvokeArea". It also starts a web payment (the access key from
// the payment-data service, handed to the activity's "CallEasebuzz") and
// carries the native social object's login and shares. One live instance;
// it names its scene object to the platform when it wakes, which is how the
// native side learns where to send. Main thread only.
class PlatformToolsManager final : public Component {
    CS_OBJECT(PlatformToolsManager)

    // The access-key request's time-out in seconds.
    static constexpr double kAccessKeyTimeout = 5;
    // Longest access-key answer read; a longer one is refused.
    static constexpr size_t kMaxAccessKeyAnswer = 64 * 1024;

    static PlatformToolsManager* Ins();

    // Callbacks of the native side.
    void LogStr(const std::string& value);
    void OpenIDHold(const std::string& value);
    void NeekNameHold(const std::string& value);
    void HeadImgUrlHold(const std::string& value);
    void SexHold(const std::string& value);
    void ShareOpenID(const std::string& value);
    void ShareRoomID(const std::string& value);
    void ShareRoomToken(const std::string& value);
    void CallBackFunc(const std::string& value);
    void ShowEasebuzzLog(const std::string& value);
    void EAPayResult(const std::string& value);

    // The native social object; each does nothing without it.
    void Login();
    void ShareText();
    void ShareImage();
    void ShareLink();
    void ShareGame();

    void EasebuzzRequestWebGetAccessKey(const std::string& txnID, const std::string& amount,
                                        const std::string& prodInfo, const std::string& firstName,
                                        const std::string& email, const std::string& phone,
                                        const std::string& surl, const std::string& furl,
                                        const std::string& udf1, const std::string& udf2,
                                        const std::string& udf3, const std::string& udf4,
                                        const std::string& udf5, const std::string& udf6,
                                        const std::string& udf7, const std::string& subMerchant_ID, int type);
    // The request URL of those arguments on the payment-data base address.
    std::string AccessKeyUrl(const std::vector<std::string>& values, int type) const;
    void InitHWPay() {}
    void ProdPay(int) {}

    void UpdateBatteryAndWifi();
    int GetBattery() const { return batteryPercent; }
    int GetWifi() const { return wifiLevel; }
    bool Clipboard(const std::string& content);

    void Awake() override;
    void OnDestroy() override;

    // Settings (scene fields). The payment-data base address, without the path.
    std::string _payDataURL;
    // What the shares pass.
    std::string _shareTitle;
    std::string _shareText;
    std::string _shareLinkUrl;
    std::string _shareRoomID;
    std::string _shareRoomToken;
    std::string _shareGameUrl;
    std::string _shareGameImageUrl;

    std::shared_ptr<NativeObject> _sgJO;
    std::shared_ptr<NativeObject> androidObject;
    std::shared_ptr<NativeObject> activity;
    std::shared_ptr<NativeObject> _activity;
    int batteryPercent = 0;
    int wifiLevel = 0;
    std::string _myOpenID;

private:
    // Logs "<label>: value" (the access key masked) and sends the instruction on "GameInvokeArea".
    void Republish(const char* label, const std::string& instruction, const std::string& value);
    void CallSocial(const char* method, std::vector<std::string> args);
    Routine RequestAccessKey(std::string url);
    // The native side's lines with the last access key masked.
    std::string Masked(const std::string& text) const;

    // Held in memory only, to keep it out of every log line.
    std::string _lastAccessKey;
};

}  // namespace cs
