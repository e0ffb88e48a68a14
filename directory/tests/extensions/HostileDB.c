/* A database extension that answers badly, to show that the server bounds what it
 * takes: the query's part 1001 picks the fault (a byte). */
#include <string.h>

#include "tw/directory/TWDBApi.h"

#define EXPORT __attribute__((visibility("default")))

/* UNKNOWN_PARTS has no case of its own: it takes the default branch of TWDB_GET_PART, as does any
   value not handled there. */
enum { NEGATIVE = 1, OVERSIZE = 2, BAD_STATE = 3, UNKNOWN_PARTS = 4, LONG_UID = 5, SHORT_ITEM = 6, OVERSIZE_NO_END = 7 };

/* sent starts again at 0 with each transaction, but fault stays until another part 1001 changes
   it. */
static int fault, sent;

EXPORT void DBEntry(TWDBRequest* r) {
    unsigned char* out;
    r->result = 0;
    switch (r->message) {
    case TWDB_INITIALISE:
        r->extensionId = 7;
        r->u.init.partLimit = 65535;
        r->u.init.capabilities = TWDB_CAP_V2 | TWDB_CAP_IMMEDIATE;
        return;
    case TWDB_BEGIN: r->transactionId = 99; sent = 0; return;
    case TWDB_PUT_PART:
        if (r->u.part.partId == 1001 && r->u.part.length >= 1) fault = *(const unsigned char*)r->u.part.data;
        return;
    case TWDB_POLL:
        /* BAD_STATE answers 77 however many parts were sent. Otherwise a part is offered until
           three have been taken. */
        r->u.poll.state = fault == BAD_STATE ? 77 : sent >= 3 ? TWDB_STATE_DONE : TWDB_STATE_PART_READY;
        return;
    case TWDB_GET_PART:
        out = (unsigned char*)r->u.part.data;
        sent++;
        r->u.part.index = (uint16_t)sent;
        r->u.part.endFlag = 1;
        switch (fault) {
        case NEGATIVE: r->u.part.partId = 2000; r->u.part.length = -5; return;
        /* On entry length holds the room in the server's buffer, so this claims one byte more than
           fits, without writing it. */
        case OVERSIZE: r->u.part.partId = 2000; r->u.part.length = r->u.part.length + 1; return;
        case OVERSIZE_NO_END:
            r->u.part.partId = 2000;
            r->u.part.length = 100000;
            r->u.part.endFlag = 0;
            return;
        case LONG_UID:
            memset(out, 'u', 250);
            /* Set after the memset, which would otherwise overwrite these two bytes. */
            out[0] = 250, out[1] = 0;
            r->u.part.partId = TWDB_PART_UNIQUE_ID;
            r->u.part.length = 250;
            return;
        /* Claims 10 bytes but writes none, so the buffer keeps whatever it held. */
        case SHORT_ITEM: r->u.part.partId = TWDB_PART_FOUND_ITEM; r->u.part.length = 10; return;
        default:
            memset(out, 'x', 16);
            /* The first part gets the id 4242 and the later ones 65535, the same value as the
               partLimit given at initialisation. */
            r->u.part.partId = (uint16_t)(sent == 1 ? 4242 : 65535);
            r->u.part.length = 16;
            return;
        }
    case TWDB_STATUS: r->u.status.availability = 5; return;
    default: return;
    }
}
