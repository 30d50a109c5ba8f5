// The codes of the commands that the plug-in's threads post to one another: the instrument posts
// program and bank changes for idle, the host layer carries out and queues the rest.
#pragma once

#include <cstdint>

// Command codes. 0 means no command (a cancelled record).
enum : uint8_t {
    kCmdNone = 0,
    kCmdKeyDown = 5,
    kCmdKeyUp = 6,
    kCmdApplyLoadPath = 13,
    kCmdNextPreset = 15,
    kCmdPreviousPreset = 16,
    kCmdGenerate = 50,
    kCmdTogglePanel = 51,
    kCmdTriggerNote = 61,
    kCmdRemoveControllerAssignment = 62,
    kCmdEditorFlagOn = 63,
    kCmdEditorFlagOff = 64,
    kCmdSelectMulti = 69,
    kCmdSelectMultiBank = 70,
    kCmdSelectProgram = 73,
    kCmdSelectPartPreset = 74,
    kCmdSelectPartBank = 75,
    kCmdParameterChanged = 76,
    kCmdProgramChange = 77,
    kCmdBankChange = 78,
    kCmdSelectPart = 79,
    kCmdMessageBox = 80, // data: a text owned by the record (newMessageText), title: not owned
    kCmdNoteOn = 81,
    kCmdResetNotes = 82,
    kCmdKillVoices = 83,
    kCmdNoteOff = 88,
    kCmdControllerFeedback = 89,
    kCmdControllerMode = 90, // to idle: part the controller settings' column, value its new value
};
