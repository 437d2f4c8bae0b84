#pragma once

// AVI capture as the tests above the client pose and read it.
namespace ClientTest {

void SetVideoRecording(bool recording);
[[nodiscard]] bool VideoRecording();

} // namespace ClientTest
