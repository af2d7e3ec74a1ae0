#pragma once

namespace cs {

// Tag numbers of captured messages. Numbers above Exception are positions in
// the console's tag drop-down: 0 there means all tags, 1 to 4 the built-in
// tags, and each custom tag name takes the next free position on first use.
enum class LoggerTag : int {
    Log = 1,
    Warning = 2,
    Error = 3,
    Exception = 4,
    Custom = 5,
};

}  // namespace cs
