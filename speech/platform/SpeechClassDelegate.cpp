/*
 * Default delegate that writes each start and finish notification to the development log and does
 * nothing more.
 */
#include "speech/platform/SpeechClassDelegate.h"

#include "foundation/ErrorLog.h"

namespace Orvex {

void SpeechClassDelegate::DidStartSpeechUtterance() { LogToIDE("Delegate didStartSpeechUtterance"); }

void SpeechClassDelegate::DidFinishSpeechUtterance() { LogToIDE("Delegate didFinishSpeechUtterance"); }

} // namespace Orvex
