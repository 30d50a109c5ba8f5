// The host applications the plug-in tells apart by their product and vendor strings; a handful of
// operations adapt to them. The numbers are the kinds as the plug-in has always counted them: 3
// and 7 are never given.
#pragma once

#include <cstdint>

enum HostKind : int32_t {
    kHostCubase = 0, // Cubase, Cubasis and Nuendo: their output pins are never asked about
    kHostProTools = 1,
    kHostLogic = 2,
    kHostOrion = 4, // sends stale parameter values before the first block
    kHostLive = 5,
    kHostFruity = 6,
    kHostMakingWaves = 8,
    kHostMultitrackStudio = 9,
    kHostSingerSongWriter = 10,
    kHostCakewalk = 11,
    kHostSamplitude = 12, // sends stale parameter values before the first block
    kHostTracktion = 13,
    kHostGarageBand = 14,
    kHostReceptor = 15,
    kHostChainer = 16,
    kHostFxTeleportServer = 17, // its input channels are neither copied nor handed to the parts
    kHostUnknown = 18,
};
