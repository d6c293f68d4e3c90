#pragma once

// The extraction of a BRX log by time windows: each window read from where
// its messages may start to past its end, the messages handed to a sink.

#include "qorzen/brx/brx_card.h"
#include "qorzen/brx/brx_log.h"
#include "qorzen/brx/brx_order.h"
#include "qorzen/brx/brx_parser.h"

#include <functional>

namespace qorzen::brx {

// Takes the messages the parser has completed; false: stop, it failed.
using MessageSink = std::function<bool(BRXParser& parser)>;

// Every window of `settings`, with one walk over the whole log that goes
// on over what the windows read and past them to the log's end: the
// extraction fails where the walk does, also after messages of the windows
// went out. The whole log when it names none, read the same way: no window
// comes out true before the walk read every record of the log.
bool ExtractWindows(const Card& card, const MessageSink& sink, const BRXMetadata& metadata,
                    const BRXExtractionSettings& settings);

} // namespace qorzen::brx
