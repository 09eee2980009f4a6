// Start and end of the SDL backend's video, for the process entry and the SDL tests.
#pragma once

#include <string>

namespace tovelmi::sdl {

// Sets the backend's hints and starts SDL's video and events. False, with the reason, when no real
// display can be opened (also when SDL would only draw off screen).
bool StartVideo(std::string& error);
void StopVideo();

}  // namespace tovelmi::sdl
