/* A database extension that asks to hear of logins and writes a line "login" to the file
   "logins.txt" of the server's folder for each. */
#include <stdio.h>
#include <string.h>

#include "tw/directory/TWDBApi.h"

#define EXPORT __attribute__((visibility("default")))

static uint32_t next = 1;

EXPORT void DBEntry(TWDBRequest* r) {
    r->result = 0;
    switch (r->message) {
    case TWDB_INITIALISE:
        r->extensionId = 0x4C47;
        r->u.init.partLimit = 1024;
        r->u.init.capabilities = TWDB_CAP_V2 | TWDB_CAP_LOGIN;
        return;
    case TWDB_BEGIN:
        r->transactionId = next++;
        if (r->u.begin.code == TWDB_CODE_LOGIN) {
            FILE* f = fopen("logins.txt", "a");
            if (f) {
                fputs("login\n", f);
                fclose(f);
            }
        }
        return;
    default:
        return;
    }
}
