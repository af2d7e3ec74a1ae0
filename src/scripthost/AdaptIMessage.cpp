/*
 * Lets native code read, write and measure a message whose logic lives in a script class.
 * MergeFrom, WriteTo and CalculateSize pack their arguments as Values and go through Forward,
 * which checks that the domain is alive, resolves the method through AdaptHelper and calls it on
 * the script instance. The byte-array functions put a coded stream around the same calls. Wrap
 * creates the peer, bound to the shared domain.
 */
#include "scripthost/AdaptIMessage.h"

#include "engine/Reflect.h"
#include "net/CodedInputStream.h"
#include "net/CodedOutputStream.h"
#include "scripthost/LoadChildObj.h"
#include "scripthost/LuaCore.h"

namespace cs {

AdaptIMessage::Adaptor::Adaptor(ScriptObjectPtr instance, ScriptDomain* domain)
    : _instance(std::move(instance)), _domain(domain), _core(domain ? domain->GetCore() : nullptr) {}

Value AdaptIMessage::Adaptor::Forward(AdaptHelper::AdaptMethod& method, std::span<const Value> args) {
    // The core is compared before `_domain` is used, as the raw pointer may outlive its domain. A
    // default-constructed peer, or one made with a null domain, also ends here.
    if (!_instance || !_domain || !_core || _core->domain != _domain)
        throw std::runtime_error("AdaptIMessage: the adaptor has no live script message");
    // The cached methods belong to this peer, whose instance and thus class stay the same, so a
    // cache never meets a second type.
    const ScriptMethod& resolved = AdaptHelper::GetMethod(*_domain, _instance->TypeName(), method);
    return _domain->Call(resolved, Value(_instance), args);
}

void AdaptIMessage::Adaptor::MergeFrom(const std::shared_ptr<CodedInputStream>& input) {
    const Value args[] = {Value(input)};
    Forward(_mergeFrom, args);
}

void AdaptIMessage::Adaptor::WriteTo(const std::shared_ptr<CodedOutputStream>& output) {
    const Value args[] = {Value(output)};
    Forward(_writeTo, args);
}

int AdaptIMessage::Adaptor::CalculateSize() {
    Value size = Forward(_calculateSize, {});
    // A result that does not convert to an integer counts as size 0 instead of raising an error.
    return static_cast<int>(size.ToInt().value_or(0));
}

Bytes AdaptIMessage::Adaptor::ToByteArray() {
    // CalculateSize is not consulted: the length is whatever the script's WriteTo puts into the
    // stream.
    auto output = CodedOutputStream::New();
    WriteTo(output);
    return output->ToByteArray();
}

void AdaptIMessage::Adaptor::MergeFromBytes(const Bytes& bytes) { MergeFrom(CodedInputStream::New(bytes)); }

std::shared_ptr<AdaptIMessage::Adaptor> AdaptIMessage::Wrap(const Value& instance) {
    // Null comes back for a value that is no script object, for an empty script object reference,
    // and while there is no shared domain.
    if (!instance.IsScriptObject() || !instance.AsScriptObject() || !LoadChildObj::identicalAppd()) return nullptr;
    return std::make_shared<Adaptor>(instance.AsScriptObject(), LoadChildObj::identicalAppd().get());
}

namespace {
// The native interface script messages derive from; it has no members of its own.
class IMessage {
    CS_STATIC_CLASS(IMessage)
};
}  // namespace

CS_REFLECT(IMessage, "IMessage",
           "The native base of script message classes: derive from it and define MergeFrom, WriteTo and "
           "CalculateSize") {
    (void)t;  // a marker type: no members
}

CS_REFLECT(AdaptIMessage, "AdaptIMessage",
           "Drives script classes that derive from IMessage as protocol-buffer messages") {
    t.StaticMethod("Wrap", &AdaptIMessage::Wrap)
        .Doc("The peer of a script message (of the shared domain); nil for nil");
}

CS_REFLECT(AdaptIMessage::Adaptor, "AdaptIMessage.Adaptor", "The native peer of a script message") {
    t.Method("MergeFrom", &AdaptIMessage::Adaptor::MergeFrom)
        .Doc(
            "Each forwards to the script method of that name; a class without it raises \"can't find the "
            "method: ...\"");
    t.Method("WriteTo", &AdaptIMessage::Adaptor::WriteTo).Args({"output"});
    t.Method("CalculateSize", &AdaptIMessage::Adaptor::CalculateSize);
    t.Method("ToByteArray", &AdaptIMessage::Adaptor::ToByteArray);
    t.Method("MergeFromBytes", &AdaptIMessage::Adaptor::MergeFromBytes).Args({"bytes"});
    t.Property("Instance", [](const AdaptIMessage::Adaptor& a) { return Value(a.GetInstance()); });
}

}  // namespace cs
