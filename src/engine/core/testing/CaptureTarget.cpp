/*
 * Holds the terminal slot from construction to destruction, then gives it back, and can join the
 * captured lines into one text.
 */
#include "engine/core/testing/CaptureTarget.h"

#include "engine/core/detail/LogSlots.h"

CaptureTarget::CaptureTarget()
    : m_previous(Log::detail::ExchangeTarget(Log::TtySlot, this))
{
}

CaptureTarget::~CaptureTarget()
{
    (void)Log::detail::ExchangeTarget(Log::TtySlot, m_previous);
}

std::string CaptureTarget::Text() const
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}
