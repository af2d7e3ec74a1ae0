/*
 * Sends the exchange store's and the notice lists' HTTP requests and deals with their answers. The
 * public methods only start routines; each of those counts itself with Running, waits through
 * WaitBounded, lets Failure judge the outcome and decodes the body where its content is needed.
 * Results end in the log, in a script function or in DataCenter's notice lists. Awake claims the
 * slot that Ins and the static request methods read, and may set the base address that Address
 * puts before each path.
 */
#include "web/WebsiteTools.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <utility>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Reflect.h"
#include "engine/Singleton.h"
#include "session/DataCenter.h"
#include "web/WebAnswer.h"

namespace cs {

namespace {

SingletonSlot<WebsiteTools> gIns;

// Answer texts longer than this are logged cut, with their size.
constexpr size_t kLoggedAnswerBytes = 2000;

// Counts a request from its start to its end, however the routine ends.
struct Running {
    // The counter is held through a shared_ptr, so the destructor can still decrement it if the
    // routine is destroyed after the component.
    explicit Running(std::shared_ptr<int> count) : _count(std::move(count)) { ++*_count; }
    ~Running() { --*_count; }
    // A copy would decrement the counter a second time without having incremented it.
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

private:
    std::shared_ptr<int> _count;
};

// The answer as it goes to the log: cut at a character boundary when long.
std::string Logged(const std::string& text) {
    if (text.size() <= kLoggedAnswerBytes) return text;
    // text[end] is the first byte left out. While it is a UTF-8 continuation byte the cut moves
    // back: for a three-byte character at 1999 to 2001, end goes from 2000 to 1999 and the whole
    // character is dropped.
    size_t end = kLoggedAnswerBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return fmt::format("{}... ({} bytes)", text.substr(0, end), text.size());
}

// Waits for the request; one whose body grows past the answer bound is aborted.
Routine WaitBounded(std::shared_ptr<HttpRequest> request) {
    while (!request->IsDone()) {
        // The size is looked at once per frame, so the body can pass the bound by whatever arrives
        // between two looks.
        if (request->BytesReceived() > static_cast<int64_t>(web::kMaxAnswerBytes)) {
            request->Abort();
            break;
        }
        co_await NextFrame();
    }
    // An aborted request is awaited as well, before the caller goes on to Failure.
    co_await WaitFor(request);
}

// Why the request gave no usable answer, or nothing when it did: a transfer error, a status
// other than 2xx (a file:/// read has none), a body past the bound.
std::optional<std::string> Failure(const HttpRequest& request) {
    // This is tested first so that a request stopped for its size is reported with that reason and
    // not with a transfer error. It also catches a body that passed the bound and finished between
    // two looks in WaitBounded.
    if (request.BytesReceived() > static_cast<int64_t>(web::kMaxAnswerBytes))
        return fmt::format("the answer is larger than the {} bytes taken", web::kMaxAnswerBytes);
    if (!request.Error().empty()) return request.Error();
    if (request.Status() != 0 && (request.Status() < 200 || request.Status() > 299))
        return fmt::format("HTTP status {}", request.Status());
    return std::nullopt;
}

// The answer's "status" as an integer: a number, or a text of one.
std::optional<int64_t> StatusOf(const Value& status) {
    if (const auto n = status.ToInt()) return n;
    if (status.IsBool()) return status.AsBool() ? 1 : 0;
    if (status.IsString()) {
        const std::string& text = status.AsString();
        try {
            size_t used = 0;
            // stoll throws for text without a number or out of range, which ends in nullopt. It
            // also stops quietly at the first foreign character, so "1x" is refused by comparing
            // used with the length.
            const long long n = std::stoll(text, &used);
            if (used == text.size()) return n;
        } catch (const std::exception&) {
        }
    }
    return std::nullopt;
}

// Exceptions from the script function are caught here, so Exchange can still go on to request the
// records.
void CallResult(const Value& fn, int status, const std::string& message) {
    if (!fn.IsCallable()) return;
    try {
        const std::array<Value, 2> args{Value(status), Value(message)};
        fn.Call(std::span<const Value>(args));
    } catch (const std::exception& e) {
        Log::Error(fmt::format("ExchangeProduct: the result function failed: {}", e.what()));
    }
}

}  // namespace

WebsiteTools* WebsiteTools::Ins() {
    return gIns.Get();
}

void WebsiteTools::Awake() {
    // An instance that does not get the slot returns before it can overwrite the addresses in
    // DataCenter.
    if (!gIns.Claim(this)) return;
    if (_payURL.empty()) return;
    std::string base = _payURL;
    if (!base.starts_with("http://") && !base.starts_with("https://")) {
        Log::Warning(fmt::format("WebsiteTools: the web-service address '{}' is not http(s); '{}' stays",
                                 base, DataCenter::GetIns()->payURL));
        return;
    }
    // Address joins base and path without a separator, so a base lacking the final slash would run
    // into the path.
    if (!base.ends_with('/')) base += '/';
    const auto& dc = DataCenter::GetIns();
    dc->payURL = base;
    dc->shareInvite = base + "share/bindings?uid=" + "0";
}

void WebsiteTools::OnDestroy() {
    gIns.Release(this);
}

void WebsiteTools::ExchangeWWWRequest() {
    WebsiteTools* tools = Ins();
    if (!tools) {
        Log::Warning("WebsiteTools.ExchangeWWWRequest: there is no WebsiteTools");
        return;
    }
    // Each call only starts a routine, so the four requests overlap and their answers may come in
    // any order.
    tools->ExchangeProductsList();
    tools->ExchangeHoldTypes();
    tools->ExchangeIsexistMail();
    tools->ExchangeRecords();
}

void WebsiteTools::NoticeWWWRequest() {
    WebsiteTools* tools = Ins();
    if (!tools) {
        Log::Warning("WebsiteTools.NoticeWWWRequest: there is no WebsiteTools");
        return;
    }
    tools->NoticePopup();
    tools->NoticeRolling();
}

std::string WebsiteTools::Address(const std::string& path) const {
    // The base is read for each request, so a changed payURL applies from the next request on.
    return DataCenter::GetIns()->payURL + path;
}

std::string WebsiteTools::PlayerId() const {
    return std::to_string(DataCenter::PlayerData()->PlayerID);
}

void WebsiteTools::ExchangeProductsList() {
    // The nil Value is not callable, so Get ends after the failure check and leaves the body
    // undecoded.
    StartRoutine(Get("exchange/mall", true, Value()));
}

void WebsiteTools::ExchangeProductsList(Value done) {
    StartRoutine(Get("exchange/mall", true, std::move(done)));
}

void WebsiteTools::ExchangeHoldTypes() {
    StartRoutine(Get("exchange/typelist", false, Value()));
}

void WebsiteTools::ExchangeRecords() {
    // The final false means that no address check follows; only ExchangeSubpostal asks for one.
    StartRoutine(Post("exchange/recordslist", {{"UserId", PlayerId()}}, "RecordslistIEum :", false));
}

void WebsiteTools::ExchangeIsexistMail() {
    StartRoutine(Post("exchange/isexist", {{"UserId", PlayerId()}}, "IsexistIEum :", false));
}

void WebsiteTools::ExchangeSubpostal(const std::string& name, const std::string& phoneNumb,
                                     const std::string& area, const std::string& address) {
    StartRoutine(Post(
        "exchange/subpostal",
        {{"UserId", PlayerId()}, {"Name", name}, {"Mobile", phoneNumb}, {"Area", area}, {"Address", address}},
        "SubpostalIEum :", true));
}

void WebsiteTools::ExchangeProduct(int prodID, Value callBack, int type) {
    // With prodID 7, type 0 posts CouponId=7 to exchange/addcoupon, and any other type posts
    // PackId=7 to exchange/addpack. The count is 1 either way.
    const bool coupon = type == 0;
    StartRoutine(Exchange(
        coupon ? "exchange/addcoupon" : "exchange/addpack",
        {{"UserId", PlayerId()}, {coupon ? "CouponId" : "PackId", std::to_string(prodID)}, {"Count", "1"}},
        std::move(callBack)));
}

void WebsiteTools::NoticePopup() {
    StartRoutine(Fetch(Notice::Popup, Value()));
}

void WebsiteTools::NoticeRolling() {
    StartRoutine(Fetch(Notice::Rolling, Value()));
}

void WebsiteTools::NoticePopup(Value done) {
    StartRoutine(Fetch(Notice::Popup, std::move(done)));
}

void WebsiteTools::NoticeRolling(Value done) {
    StartRoutine(Fetch(Notice::Rolling, std::move(done)));
}

// Product list and types: the answer is not read (only handed to `done` when given).
Routine WebsiteTools::Get(std::string path, bool warnOnError, Value done) {
    // The routine goes on over several frames after its caller has returned, which is why path and
    // done are taken by value. Declared first, running covers every exit below.
    Running running(_running);
    auto request = HttpRequest::Get(Address(path));
    co_await WaitBounded(request);
    if (const auto failure = Failure(*request)) {
        const std::string line = "error is :" + *failure;
        warnOnError ? Log::Warning(line) : Log::Info(line);
        // A failed request still calls the function, so a screen waiting for the list is not left
        // without a reply.
        if (done.IsCallable()) {
            try {
                done.Call();
            } catch (const std::exception& e) {
                Log::Error(fmt::format("WebsiteTools: the function for {} failed: {}", path, e.what()));
            }
        }
        co_return;
    }
    if (!done.IsCallable()) co_return;
    std::string error;
    const std::optional<Value> answer = web::DecodeJson(request->Text(), &error);
    if (!answer) Log::Warning(fmt::format("WebsiteTools: the answer of {} is {}", path, error));
    try {
        // A body that cannot be decoded is passed on as nil, which the function cannot tell from a
        // JSON null; only the warning above shows the difference.
        const Value argument = answer.value_or(Value());
        done.Call(std::span<const Value>(&argument, 1));
    } catch (const std::exception& e) {
        Log::Error(fmt::format("WebsiteTools: the function for {} failed: {}", path, e.what()));
    }
}

// Records, the postal-address check and saving the address: the answer goes to the log; a
// saved address is followed by a check.
Routine WebsiteTools::Post(std::string path, HttpRequest::Fields fields, std::string answerPrefix,
                           bool checkAddress) {
    Running running(_running);
    auto request = HttpRequest::PostForm(Address(path), std::move(fields));
    co_await WaitBounded(request);
    if (const auto failure = Failure(*request)) {
        Log::Info("error is :" + *failure);
        co_return;
    }
    // The body is logged as it came, neither decoded nor checked, so a refusal sent by the service
    // with a 2xx status also counts as success here.
    Log::Info(answerPrefix + Logged(request->Text()));
    // The check is itself a Post with checkAddress false, so the chain ends after this one extra
    // request.
    if (checkAddress) ExchangeIsexistMail();
}

Routine WebsiteTools::Exchange(std::string path, HttpRequest::Fields fields, Value callBack) {
    // Each of the three ways out below calls CallResult once: a failed transfer, an unusable
    // answer and a complete one.
    Running running(_running);
    auto request = HttpRequest::PostForm(Address(path), std::move(fields));
    co_await WaitBounded(request);
    if (const auto failure = Failure(*request)) {
        Log::Info("error is :" + *failure);
        CallResult(callBack, 0, kUnknownError);
        co_return;
    }
    const std::string text = request->Text();
    Log::Info("ExchangeProductIEnum :" + Logged(text));
    // The service always sends both fields; an answer without them is told as a failure and
    // no records follow, since nobody knows whether the exchange took place.
    std::string error;
    const std::optional<Value> answer = web::DecodeJson(text, &error);
    std::optional<int64_t> status;
    std::string problem;
    // The order of these tests matters: the answer must exist before IsMap is asked, and be a map
    // before its fields are read. The third test also assigns status, so an empty problem
    // guarantees that *status below holds a value.
    if (!answer) {
        problem = "is " + error;
    } else if (!answer->IsMap()) {
        problem = "is not a JSON object";
    } else if (!(status = StatusOf(answer->Get("status")))) {
        problem = "has no integer \"status\"";
    } else if (answer->Get("message").IsNil()) {
        problem = "has no \"message\"";
    }
    if (!problem.empty()) {
        Log::Warning(fmt::format("ExchangeProduct: the answer of {} {}; the exchange is reported as failed",
                                 path, problem));
        CallResult(callBack, 0, kUnknownError);
        co_return;
    }
    const Value message = answer->Get("message");
    // The function takes an int, so an outlying status is pinned to the nearest limit: 5000000000
    // becomes 2147483647 and does not wrap to an unrelated number.
    const auto clamped = static_cast<int>(std::clamp<int64_t>(*status, INT32_MIN, INT32_MAX));
    CallResult(callBack, clamped, message.IsString() ? message.AsString() : message.ToString());
    // The records are requested whatever status the service gave, and after the result function
    // has returned.
    ExchangeRecords();
}

Routine WebsiteTools::Fetch(Notice kind, Value done) {
    Running running(_running);
    // FetchList has many early exits; awaiting it as a separate routine brings them all back to
    // this point, so done is called after a refused list as well as after a stored one.
    co_await FetchList(kind);
    if (!done.IsCallable()) co_return;
    try {
        done.Call();
    } catch (const std::exception& e) {
        Log::Error(fmt::format("WebsiteTools: the function for the {} notices failed: {}",
                               kind == Notice::Rolling ? "rolling" : "popup", e.what()));
    }
}

// A notice list: a JSON array replaces the stored one whole; anything else keeps it.
Routine WebsiteTools::FetchList(Notice kind) {
    const bool rolling = kind == Notice::Rolling;
    const std::string path = rolling ? "notice/rolling" : "notice/popup";
    const std::string name = rolling ? "notice rolling" : "notice popup";
    auto request = HttpRequest::Get(Address(path));
    co_await WaitBounded(request);
    // Used at the exits that leave the stored list alone. It captures by reference, which holds
    // because it is called only inside this routine, while the locals still exist.
    const auto keep = [&](const std::string& why) {
        Log::Warning(fmt::format("{}: {} {}; the {} notices are kept", name, request->Url(), why,
                                 rolling ? "rolling" : "popup"));
    };
    if (const auto failure = Failure(*request)) {
        Log::Info("error is :" + *failure);
        keep("gave no answer");
        co_return;
    }
    const std::string text = request->Text();
    Log::Info(name + " :" + Logged(text));
    std::string error;
    const std::optional<Value> answer = web::DecodeJson(text, &error);
    if (!answer) co_return keep("answered " + error);
    if (!answer->IsList()) co_return keep("answered no JSON array");
    ListPtr list = answer->AsListPtr();
    // The checks finish before anything is stored, so one bad notice refuses the whole list.
    // Entries past kMaxNotices are not looked at, since they are cut off below. The messages count
    // from 1.
    for (size_t i = 0; i < list->size() && i < kMaxNotices; ++i) {
        const Value& notice = (*list)[i];
        if (!notice.IsMap())
            co_return keep(fmt::format("answered notice {} that is not a JSON object", i + 1));
        // RunLightText reads this field for its label, so a rolling notice must have it as text; a
        // popup notice only has to be an object.
        if (rolling && !notice.Get("n_content").IsString())
            co_return keep(fmt::format("answered notice {} without an \"n_content\" text", i + 1));
    }
    if (list->size() > kMaxNotices) {
        Log::Warning(
            fmt::format("{}: {} notices answered, the first {} are kept", name, list->size(), kMaxNotices));
        // An answer of 130 notices keeps the first 100, in the order they were sent.
        list->resize(kMaxNotices);
    }
    // The list pointer is replaced and the old list is not edited, so code still holding the old
    // pointer keeps a consistent list. RunLightText picks up the new one at its next notice.
    const auto& notices = DataCenter::NoticeData();
    (rolling ? notices->rollingData : notices->popupData) = std::move(list);
}

CS_REFLECT(WebsiteTools, "WebsiteTools", "The client of the platform's web service: the exchange store's requests and the two notice lists") {
    t.Base<Component>();
    t.Field("_payURL", &WebsiteTools::_payURL).Doc("The web service's base address of this build; when set, copied into DataCenter.payURL on wake");
    t.StaticProperty("Ins", [] { return WebsiteTools::Ins(); }).Doc("The live web service client (nil when none)");
    t.StaticMethod("ExchangeWWWRequest", &WebsiteTools::ExchangeWWWRequest).Doc("Requests the product list, product types, postal address check and records at once");
    t.StaticMethod("NoticeWWWRequest", &WebsiteTools::NoticeWWWRequest).Doc("Fetches both notice lists, popup first, at once");
    // The overloaded methods are registered through lambdas because the address of an overloaded
    // name alone would be ambiguous. Both forms share one script name and differ in whether done
    // is given.
    t.Method("ExchangeProductsList", [](WebsiteTools& w) { w.ExchangeProductsList(); }).Doc("Requests the exchange store's product list (logged)");
    t.Method("ExchangeProductsList",
             [](WebsiteTools& w, Value done) { w.ExchangeProductsList(std::move(done)); }).Doc("Requests the product list; done gets the decoded answer (nil on failure)", {"done"});
    t.Method("ExchangeHoldTypes", &WebsiteTools::ExchangeHoldTypes).Doc("Requests the product types (logged)");
    t.Method("ExchangeRecords", &WebsiteTools::ExchangeRecords).Doc("Requests the player's exchange records (logged)");
    t.Method("ExchangeIsexistMail", &WebsiteTools::ExchangeIsexistMail).Doc("Asks whether the player has a postal address (logged)");
    t.Method("ExchangeSubpostal", &WebsiteTools::ExchangeSubpostal).Doc("Sends the player's postal address", {"name", "phoneNumb", "area", "address"});
    t.Method("ExchangeProduct", &WebsiteTools::ExchangeProduct).Doc("Exchanges a coupon (type 0) or pack; callBack, which may be nil, gets the status and message", {"prodID", "callBack", "type"});
    t.Method("NoticePopup", [](WebsiteTools& w) { w.NoticePopup(); }).Doc("Fetches the popup notices into DataCenter.NoticeData");
    t.Method("NoticePopup", [](WebsiteTools& w, Value done) { w.NoticePopup(std::move(done)); }).Doc("Fetches the popup notices; done is called once the fetch has ended, whatever its outcome", {"done"});
    t.Method("NoticeRolling", [](WebsiteTools& w) { w.NoticeRolling(); }).Doc("Fetches the rolling notices into DataCenter.NoticeData");
    t.Method("NoticeRolling", [](WebsiteTools& w, Value done) { w.NoticeRolling(std::move(done)); }).Doc("Fetches the rolling notices; done is called once the fetch has ended, whatever its outcome", {"done"});
    t.Property("RunningRequests", [](const WebsiteTools& w) { return w.RunningRequests(); }).Doc("Requests started and not yet ended");
}

}  // namespace cs
