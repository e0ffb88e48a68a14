/* A sample database extension: answers a query (part 1001, the text; part 1002, the
 * number of records as a big-endian u16) with that many records, each a text part
 * and a number part, after a title naming the server's site and, when a session asks,
 * its user id. Part 1003 (a big-endian u16) asks for result options: with option 4 the
 * records go as a message to the user named by part 1004, one line each; with option 1 the
 * result takes the place of the last result shown; with option 2 the result is a text file
 * named after the query, a line a record, each line a block of its data fork. Each record is
 * also kept by the server as a unique-id record (part 802, its text); a query that puts such a
 * record (part 802) answers with the details of that record alone. A name the client puts into
 * the result, changes there or removes is printed with its id and place. It shows the whole
 * exchange of an extension with the server and exports DBEntry only. */
#include <stdio.h>
#include <string.h>

#include "tw/directory/TWDBApi.h"

#define EXPORT __attribute__((visibility("default")))
#define MAX_TRANS 8

enum { QUERY_TEXT = 1001, QUERY_COUNT = 1002, QUERY_OPTIONS = 1003, QUERY_TO = 1004, RESULT_TEXT = 1100,
       RESULT_NUMBER = 1101 };

typedef struct {
    uint32_t id;
    int used, ran, title, record, step, addressed, detail;
    unsigned count, options;
    char text[64], to[64];
} Trans;

static const TWDBCallbacks* server;
static Trans trans[MAX_TRANS];
static uint32_t last_id;      /* transaction ids are never handed out twice */
static uint32_t last_result;  /* the transaction of the last result shown */

static Trans* Find(uint32_t id) {
    int i;
    for (i = 0; i < MAX_TRANS; i++)
        if (trans[i].used && trans[i].id == id) return &trans[i];
    return 0;
}

/* The message result: the recipient, the subject, then a line of text per record. */
static void GetMessagePart(Trans* t, TWDBRequest* r) {
    char* out = (char*)r->u.part.data;
    size_t size = (size_t)r->u.part.length;
    r->u.part.endFlag = 0;
    r->u.part.index = 0;
    if (!t->addressed) {
        r->u.part.partId = TWDB_PART_MSG_TO;
        r->u.part.length = snprintf(out, size, "%s", t->to);
        t->addressed = 1;
    } else if (!t->title) {
        r->u.part.partId = TWDB_PART_MSG_SUBJECT;
        r->u.part.length = snprintf(out, size, "Results for %s", t->text);
        t->title = 1;
    } else {
        r->u.part.partId = TWDB_PART_MSG_TEXT;
        r->u.part.length = snprintf(out, size, "%s #%d\r", t->text, t->record);
        t->record++;
        r->u.part.endFlag = (unsigned)t->record >= t->count;
    }
}

static void Put32(unsigned char* p, uint32_t v) {
    p[0] = (unsigned char)(v >> 24), p[1] = (unsigned char)(v >> 16), p[2] = (unsigned char)(v >> 8),
    p[3] = (unsigned char)v;
}

/* The file result: its name, its information (type 'TEXT', creator 'TWDB', the data fork's
 * length, no finder flags, no resource fork, no dates), then a line a record. */
static void GetFilePart(Trans* t, TWDBRequest* r) {
    unsigned char* out = (unsigned char*)r->u.part.data;
    size_t size = (size_t)r->u.part.length;
    char line[96];
    unsigned k, total = 0;
    r->u.part.endFlag = 0;
    r->u.part.index = 0;
    if (!t->title) {
        r->u.part.partId = TWDB_PART_FILE_NAME;
        r->u.part.length = snprintf((char*)out, size, "%.20s.txt", t->text);
        t->title = 1;
        return;
    }
    if (!t->addressed) {
        for (k = 0; k < t->count; k++) total += (unsigned)snprintf(line, sizeof line, "%s #%u\r\n", t->text, k);
        memset(out, 0, 26);
        Put32(out, 0x54455854);     /* 'TEXT' */
        Put32(out + 4, 0x54574442); /* 'TWDB' */
        Put32(out + 8, total);
        r->u.part.partId = TWDB_PART_FILE_INFO;
        r->u.part.length = 26;
        t->addressed = 1;
        return;
    }
    if ((unsigned)t->record >= t->count) {
        r->u.part.partId = TWDB_PART_LAST;
        r->u.part.length = 0;
        r->u.part.endFlag = 1;
        return;
    }
    r->u.part.partId = TWDB_PART_TEXT_12;
    r->u.part.index = (uint16_t)t->record;
    r->u.part.length = snprintf((char*)out, size, "%s #%d\r\n", t->text, t->record);
    t->record++;
    r->u.part.endFlag = (unsigned)t->record >= t->count;
}

static void GetPart(Trans* t, TWDBRequest* r) {
    unsigned char* out = (unsigned char*)r->u.part.data;
    int size = r->u.part.length;
    if (t->options & TWDB_OPT_MESSAGE) {
        GetMessagePart(t, r);
        return;
    }
    if (t->options & TWDB_OPT_FILE) {
        GetFilePart(t, r);
        return;
    }
    r->u.part.endFlag = 1;
    r->u.part.index = (uint16_t)t->record;
    if (!t->title) {
        unsigned char site[64] = {0}, user[64] = {0};
        if (server->getData(TWDB_SELECTOR('d', 'b', 'S', 'i'), 0, site, sizeof site)) site[0] = 0;
        if (server->getData(TWDB_SELECTOR('d', 'b', 'U', 'I'), 0, user, sizeof user)) user[0] = 0;
        r->u.part.partId = TWDB_PART_TITLE;
        if (t->detail)
            r->u.part.length = snprintf((char*)out, (size_t)size, "Details of %s", t->text);
        else
            r->u.part.length = snprintf((char*)out, (size_t)size, "Results of %.*s%s%.*s", site[0],
                                        (const char*)site + 1, user[0] ? " for " : "", user[0], (const char*)user + 1);
        t->title = 1;
        return;
    }
    if ((unsigned)t->record >= t->count) {
        r->u.part.partId = TWDB_PART_LAST;
        r->u.part.length = 0;
        return;
    }
    switch (t->step++) {
    case 0:
        r->u.part.partId = RESULT_TEXT;
        if (t->detail)
            r->u.part.length = snprintf((char*)out, (size_t)size, "%s in detail", t->text);
        else
            r->u.part.length = snprintf((char*)out, (size_t)size, "%s #%d", t->text, t->record);
        break;
    case 1:
        r->u.part.partId = RESULT_NUMBER;
        r->u.part.length = 4;
        out[0] = 0, out[1] = 0, out[2] = (unsigned char)(t->record >> 8), out[3] = (unsigned char)t->record;
        if (t->detail) t->step++; /* a record's details are no record of their own */
        break;
    case 2: {
        /* the record's unique id: its size (host order, counting itself), then its text */
        uint16_t n = (uint16_t)(2 + snprintf((char*)out + 2, (size_t)size - 2, "%s #%d", t->text, t->record));
        memcpy(out, &n, 2);
        r->u.part.partId = TWDB_PART_UNIQUE_ID;
        r->u.part.length = n;
        break;
    }
    default:
        r->u.part.partId = TWDB_PART_END_RECORD;
        r->u.part.length = 0;
        t->step = 0;
        t->record++;
    }
}

EXPORT void DBEntry(TWDBRequest* r) {
    Trans* t;
    int i;
    r->result = 0;
    switch (r->message) {
    case TWDB_INITIALISE:
        server = r->u.init.callbacks;
        r->extensionId = 0x5341;
        r->u.init.partLimit = 1024;
        r->u.init.capabilities = TWDB_CAP_V2;
        return;
    case TWDB_SHUTDOWN: return;
    case TWDB_BEGIN:
        for (i = 0; i < MAX_TRANS; i++)
            if (!trans[i].used) {
                memset(&trans[i], 0, sizeof trans[i]);
                trans[i].used = 1;
                trans[i].id = ++last_id;
                r->transactionId = trans[i].id;
                return;
            }
        r->result = 1018;
        return;
    default: break;
    }
    t = Find(r->transactionId);
    if (!t) {
        r->result = 7005;
        return;
    }
    switch (r->message) {
    case TWDB_END: t->used = 0; return;
    case TWDB_PREPARE: return;
    case TWDB_PUT_PART: {
        const unsigned char* d = (const unsigned char*)r->u.part.data;
        int n = r->u.part.length;
        if (r->u.part.partId == QUERY_TEXT) {
            if (n > (int)sizeof t->text - 1) n = (int)sizeof t->text - 1;
            memcpy(t->text, d, (size_t)n);
            t->text[n] = 0;
        } else if (r->u.part.partId == QUERY_COUNT && n >= 2) {
            t->count = (unsigned)(d[0] << 8 | d[1]);
        } else if (r->u.part.partId == QUERY_OPTIONS && n >= 2) {
            t->options = (unsigned)(d[0] << 8 | d[1]);
        } else if ((r->u.part.partId == TWDB_PART_NAME || r->u.part.partId == TWDB_PART_NAME_REPLACE) &&
                   n == TWDB_NAME_RECORD_SIZE) {
            uint32_t id;
            memcpy(&id, d + TWDB_NAME_ID_AT, 4);
            server->print("SampleDB: name '%.*s' (%u) %s %d\n", d[0], (const char*)d + 1, (unsigned)id,
                          r->u.part.partId == TWDB_PART_NAME ? "at" : "replaces", (int)r->u.part.index);
        } else if (r->u.part.partId == TWDB_PART_NAME_DELETE) {
            server->print("SampleDB: name at %d removed\n", (int)r->u.part.index);
        } else if (r->u.part.partId == TWDB_PART_UNIQUE_ID && n > 2) {
            n -= 2;
            if (n > (int)sizeof t->text - 1) n = (int)sizeof t->text - 1;
            memcpy(t->text, d + 2, (size_t)n);
            t->text[n] = 0;
            t->count = 1;
            t->detail = 1;
        } else if (r->u.part.partId == QUERY_TO) {
            if (n > (int)sizeof t->to - 1) n = (int)sizeof t->to - 1;
            memcpy(t->to, d, (size_t)n);
            t->to[n] = 0;
        }
        return;
    }
    case TWDB_RUN:
        server->print("SampleDB: query '%s' for %u records\n", t->text, t->count);
        t->ran = 1;
        return;
    case TWDB_POLL: r->u.poll.state = t->ran ? TWDB_STATE_PART_READY : TWDB_STATE_NOTHING; return;
    case TWDB_GET_PART: GetPart(t, r); return;
    case TWDB_STATUS:
        r->u.status.availability = 1;
        r->u.status.resultValue = 1;
        r->u.status.options = (uint16_t)t->options;
        if (t->options & TWDB_OPT_REUSE) r->u.status.transaction = last_result;
        last_result = t->id;
        return;
    default: r->result = 1017;
    }
}
