/* A library without the database entry. */
__attribute__((visibility("default"))) int NotTheEntry(void) { return 1; }
