// The panel and control artwork, embedded in the plug-in as PNG files and found by resource id.
// The images are drawn by resources/generator at build time; none is read from disk.
#pragma once

struct KovraImage {
    int id;
    const unsigned char* png;
    unsigned long size;
};

// Any thread. nullptr when that id is not shipped.
const KovraImage* kovraFindImage(int id);
