// SPDX-License-Identifier: MIT
// The process entry of the stub backend's program: WinMain with the normal show command, as every entry.
#include "platform/platform.h"

int main() {
    char commandLine[] = "";
    return tovelmi::WinMain(tovelmi::GetModuleHandleA(nullptr), nullptr, commandLine, tovelmi::SW_SHOWNORMAL);
}
