#pragma once

// The extraction of a BRX log by time windows: each window read from where
// its messages may start to past its end, the messages handed to a sink.

#include "qorzen/brx/brx_card.h"
#include "qorzen/brx/brx_log.h"
#include "qorzen/brx/brx_parser.h"

#include <functional>

namespace qorzen::brx {

// Takes the messages the parser has completed; false: stop, it failed.
using MessageSink = std::function<bool(BRXParser& parser)>;

// One window of a log a probe has described; `walk`, where given, is what
// a walk over the whole log found. Raises why it failed.
bool ExtractWindow(const Card& card, const MessageSink& sink, const BRXMetadata& metadata,
                   const BRXExtractionSettings& settings, const BRXMessageReadFilter& filter,
                   const BRXLogWalk* walk);

// Every window of `settings`, after one walk over the whole log; the whole
// log when it names none.
bool ExtractWindows(const Card& card, const MessageSink& sink, const BRXMetadata& metadata,
                    const BRXExtractionSettings& settings);

} // namespace qorzen::brx
