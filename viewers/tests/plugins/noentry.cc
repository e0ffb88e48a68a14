// A shared library without the extension entry.
extern "C" int NotTheEntry() { return 1; }
