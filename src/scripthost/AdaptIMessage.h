#pragma once

#include <memory>

#include "engine/Reflect.h"
#include "engine/Value.h"
#include "scripthost/AdaptHelper.h"

namespace cs {

class CodedInputStream;
class CodedOutputStream;

// Lets script classes be structured messages of the protocol-buffer wire
// format: a script class that derives from `IMessage` and defines
// MergeFrom(input), WriteTo(output) and CalculateSize() is driven through a
// native peer that forwards to those methods.
class AdaptIMessage {
    CS_STATIC_CLASS(AdaptIMessage)

    class Adaptor : public Object {
        CS_OBJECT(Adaptor)
    public:
        Adaptor() = default;
        Adaptor(ScriptObjectPtr instance, ScriptDomain* domain);

        const ScriptObjectPtr& GetInstance() const { return _instance; }

        // Each forwards to the script method of that name; a class without it
        // raises "can't find the method: ...".
        void MergeFrom(const std::shared_ptr<CodedInputStream>& input);
        void WriteTo(const std::shared_ptr<CodedOutputStream>& output);
        int CalculateSize();

        // The message's bytes, and a message read from bytes.
        Bytes ToByteArray();
        void MergeFromBytes(const Bytes& bytes);

    private:
        Value Forward(AdaptHelper::AdaptMethod& method, std::span<const Value> args);

        ScriptObjectPtr _instance;
        // The peer may live inside the domain's own state, so it holds the
        // domain weakly: through its core, which says when the domain is gone.
        ScriptDomain* _domain = nullptr;
        std::shared_ptr<ScriptDomain::Core> _core;
        AdaptHelper::AdaptMethod _mergeFrom{"MergeFrom", 1, nullptr};
        AdaptHelper::AdaptMethod _writeTo{"WriteTo", 1, nullptr};
        AdaptHelper::AdaptMethod _calculateSize{"CalculateSize", 0, nullptr};
    };

    // The peer of a script message (of the shared domain); null for nothing.
    static std::shared_ptr<Adaptor> Wrap(const Value& instance);
};

}  // namespace cs
