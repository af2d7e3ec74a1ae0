#pragma once

namespace cs {

// The largest request body, in bytes, that the remote error-log service
// takes for one report (the form posted to "/log/api-submit", as sent, after
// URL-encoding): the dev server answers 413 above it. The default of
// Logger._httpLogMaxBytes, which cuts reports to fit.
inline constexpr int kErrorLogBodyLimit = 8192;

}  // namespace cs
