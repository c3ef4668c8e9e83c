/*
 * Builds the preprocessor on the speexdsp implementation by default, or on a caller's
 * implementation, which must not be null.
 */
#include "audio/convert/SpeexPreprocessor.h"

#include <cassert>

namespace Orvex {

SpeexPreprocessor::SpeexPreprocessor()
    : m_imp(MakeSpeexPreprocessorImp())
{
}

SpeexPreprocessor::SpeexPreprocessor(std::unique_ptr<SpeexPreprocessorImpInterface> imp)
    : m_imp(std::move(imp))
{
    assert(m_imp);
}

} // namespace Orvex
