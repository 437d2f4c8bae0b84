#include "engine/client/testing/VideoCapture.h"

#include "engine/client/screen/detail/VideoCaptureStandIn.h"

namespace ClientTest {

void SetVideoRecording(bool recording)
{
    Client::detail::SetVideoRecording(recording);
}

bool VideoRecording()
{
    return CL_VideoRecording();
}

} // namespace ClientTest
