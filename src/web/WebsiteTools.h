#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/Component.h"
#include "engine/HttpRequest.h"
#include "engine/Value.h"

namespace cs {

// The client of the platform's web service: the exchange store's requests and the two notice
// lists, issued for the downloaded lobby code on `DataCenter.payURL` + path. Each request runs as
// a routine with no time-out and no retry. Answers are written to the log; the notice lists go
// into `DataCenter.NoticeData`, and only the exchange tells its caller, through its result
// function. A transfer error, a status other than 2xx, or an answer that is not what the service
// promises (not JSON, a missing field, more than the bounds of web/WebAnswer.h) is logged and
// changes nothing stored. Single instance (`WebsiteTools.Ins`); main thread only.
class WebsiteTools final : public Component {
    CS_OBJECT(WebsiteTools)

    // What the exchange's result function gets when the transfer failed.
    static constexpr const char* kUnknownError = "发生未知错误，请联系管理员!!";
    // Notices kept of one list; the rest of a longer answer is dropped with a warning.
    static constexpr size_t kMaxNotices = 100;

    static WebsiteTools* Ins();

    // Product list, product types, postal-address check and records, side by side.
    static void ExchangeWWWRequest();
    // Both notice lists, popup first, side by side.
    static void NoticeWWWRequest();

    void ExchangeProductsList();
    // The same, and `done` gets the answer decoded (nil when the request failed or the answer
    // is not JSON): the shell reads nothing of it, the store screen of a lobby does.
    void ExchangeProductsList(Value done);
    void ExchangeHoldTypes();
    void ExchangeRecords();
    void ExchangeIsexistMail();
    void ExchangeSubpostal(const std::string& name, const std::string& phoneNumb, const std::string& area,
                           const std::string& address);
    // type 0: coupon `prodID`; any other: pack `prodID`. `callBack` (int status, string
    // message) may be nil.
    void ExchangeProduct(int prodID, Value callBack, int type);
    void NoticePopup();
    void NoticeRolling();
    // The same, and `done` is called with no argument once the fetch has ended, whatever its
    // outcome (the list in NoticeData is then the one to show).
    void NoticePopup(Value done);
    void NoticeRolling(Value done);

    // Requests started and not yet ended (for tests and tools).
    int RunningRequests() const { return *_running; }

    void Awake() override;
    void OnDestroy() override;

private:
    enum class Notice { Popup, Rolling };

    Routine Get(std::string path, bool warnOnError, Value done);
    Routine Post(std::string path, HttpRequest::Fields fields, std::string answerPrefix, bool checkAddress);
    Routine Exchange(std::string path, HttpRequest::Fields fields, Value callBack);
    Routine Fetch(Notice kind, Value done);
    Routine FetchList(Notice kind);
    std::string Address(const std::string& path) const;
    std::string PlayerId() const;

    // The web-service base address of this build: when not empty, copied into
    // `DataCenter.payURL` (and the share page formed from it) when this wakes.
    std::string _payURL;

    std::shared_ptr<int> _running = std::make_shared<int>(0);
};

}  // namespace cs
