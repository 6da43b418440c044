// The modules of PC-menu commands, one line each (no include guard: this list is
// expanded twice by PcCommands.cpp). KR_SIM_PC_MODULE(Name) calls
// registerPc<Name>(PcCommandTable&), which is defined in that module's own file.
KR_SIM_PC_MODULE(Session)  // 0, 990, 991: leaving the PC menu (PcSession.cpp)
KR_SIM_PC_MODULE(Info)     // information commands and the clock (PcInfo.cpp)
KR_SIM_PC_MODULE(Krfs)     // the flash file system (PcKrfs.cpp)
KR_SIM_PC_MODULE(Flash)    // flash memory regions and serial number (SimFlash.cpp)
KR_SIM_PC_MODULE(GsmModule) // 2015: J1 to the GSM module and back (SimGsmModule.cpp)
KR_SIM_PC_MODULE(Relay)    // relay modules, EE labels, gate interrogator (PcRelay.cpp)
KR_SIM_PC_MODULE(Transfer) // data set transfers and logs (PcTransfer*.cpp); replaces Info's memory answers
KR_SIM_PC_MODULE(BoardInit) // 87: a blank board takes its serial number (PcBoardInit.cpp)
