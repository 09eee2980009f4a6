// The process entry of the Windows build: the real WinMain hands its arguments to the program's WinMain.
#include "platform/platform.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand) {
    return tovelmi::WinMain(reinterpret_cast<tovelmi::HINSTANCE>(instance),
                            reinterpret_cast<tovelmi::HINSTANCE>(previousInstance), commandLine, showCommand);
}
