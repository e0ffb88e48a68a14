/* What passes between the server and a database extension: the request block
 * of every DBEntry call, the call-back block handed over at initialisation,
 * and the message numbers, codes, part ids, states and flags. Plain C, so an
 * extension written in C includes it as it stands. Addresses are pointers of
 * the build's own width; an extension exports DBEntry and nothing else. */
#ifndef TW_DIRECTORY_TWDBAPI_H
#define TW_DIRECTORY_TWDBAPI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Messages (the request block's message field). */
enum {
    TWDB_INITIALISE = 0,
    TWDB_SHUTDOWN = 1,
    TWDB_BEGIN = 2,
    TWDB_END = 3,
    TWDB_PUT_PART = 4,
    TWDB_PREPARE = 5,
    TWDB_POLL = 12,
    TWDB_GET_PART = 13,
    TWDB_RUN = 14,
    TWDB_RECORD_TEXT = 16,
    TWDB_STATUS = 17
};

/* Codes of the begin message besides form numbers. */
enum { TWDB_CODE_GATEWAY = 0xE0BE, TWDB_CODE_LOGIN = 0xE0BF, TWDB_CODE_STARTUP = 0xE0C0 };

/* Poll states. */
enum {
    TWDB_STATE_NOTHING = 0,
    TWDB_STATE_PART_READY = 2,
    TWDB_STATE_DONE = 3,
    TWDB_STATE_NEW_LIST = 4,
    TWDB_STATE_MESSAGE = 5
};

/* Capability flags answered at initialisation. */
enum { TWDB_CAP_IMMEDIATE = 1, TWDB_CAP_V2 = 2, TWDB_CAP_STARTUP = 4, TWDB_CAP_LOGIN = 8 };

/* Result options of the status answer. */
enum { TWDB_OPT_REUSE = 1, TWDB_OPT_FILE = 2, TWDB_OPT_MESSAGE = 4, TWDB_OPT_NO_REPLY = 8, TWDB_OPT_KEEP = 32 };

/* Part ids. */
enum {
    TWDB_PART_END_RECORD = 24,
    TWDB_PART_MSG_TO = 4,
    TWDB_PART_MSG_TEXT = 6,
    TWDB_PART_MSG_CC = 8,
    TWDB_PART_MSG_SUBJECT = 9,
    TWDB_PART_TEXT_12 = 12,
    TWDB_PART_TEXT_13 = 13,
    TWDB_PART_NONE = 800,
    TWDB_PART_HIT = 801,
    TWDB_PART_UNIQUE_ID = 802,
    TWDB_PART_FOUND_ITEM = 811,
    TWDB_PART_START_FOLDER = 812,
    TWDB_PART_FOLDER_NAME = 813,
    TWDB_PART_SEARCH_TEXT = 1202,
    TWDB_PART_HIERARCHICAL = 1204,
    TWDB_PART_CONTENT = 1205,
    TWDB_PART_ATTACH_NAMES = 1206,
    TWDB_PART_FROM_NAME = 1207,
    TWDB_PART_SUBJECT = 1208,
    TWDB_PART_TO_COPY_NAMES = 1209,
    TWDB_PART_TITLE = 1900,
    TWDB_PART_FORM = 8000,
    TWDB_PART_LAST = 8001,
    TWDB_PART_FILE_NAME = 8005,
    TWDB_PART_FILE_INFO = 8006
};

enum { TWDB_SERVER_VERSION = 3500, TWDB_PART_LIMIT = 1920, TWDB_RECORD_TEXT_MAX = 200, TWDB_UNIQUE_ID_MAX = 200 };

/* Selector of DBGetData: four characters, the first in the high byte. */
#define TWDB_SELECTOR(a, b, c, d) \
    (((uint32_t)(a) << 24) | ((uint32_t)(b) << 16) | ((uint32_t)(c) << 8) | (uint32_t)(d))

/* The name record of a directory entry ('dbCN'): 263 bytes, packed, little-endian:
 *   0 Pascal string (at most 255): the entry's name, first name before last name;
 * 256 uint32 the entry's id; 260 int16 its home volume; 262 uint8 its record kind. */
enum { TWDB_NAME_RECORD_SIZE = 263, TWDB_NAME_ID_AT = 256, TWDB_NAME_VOLUME_AT = 260, TWDB_NAME_KIND_AT = 262 };
/* A name the client put into a result object goes to its transaction as a part of this id
 * ('G'), a name record as above, its index the place in the client's list. A name given with
 * a prefix reads "prefix,name"; an entry without an id carries the server's id. */
enum { TWDB_PART_NAME = 'G' };
/* A name the client changed in place goes as a name record of part 'R' (it replaces the name
 * at the index); one it removed as an empty part 'D' at its index. */
enum { TWDB_PART_NAME_REPLACE = 'R', TWDB_PART_NAME_DELETE = 'D' };

/* A file reference ('dbSF', 'dbUF', 'dbPF', the key of 'dbFP'): 48 bytes, zeroed, then
 *   0 int16 volume; 2 uint32 file or folder number; 6 Pascal string (at most 31) its name;
 *  38 uint16 kind: 2 a folder, 5 a file; 40 uint32 0x5200. */
enum { TWDB_FILE_REF_SIZE = 48, TWDB_FILE_REF_MARK = 0x5200, TWDB_REF_FOLDER = 2, TWDB_REF_FILE = 5 };

/* The server's call-backs, filled once at start. */
typedef struct TWDBCallbacks {
    void (*giveUpCPU)(void);
    void* reserved1;
    int (*report)(const char* format, ...);
    int (*print)(const char* format, ...);
    int (*getData)(uint32_t selector, const void* key, void* buffer, int32_t size);
    void* reserved2[3];
} TWDBCallbacks;

/* One call of DBEntry; the extension answers into the same block. */
typedef struct TWDBRequest {
    uint16_t result;        /* 0 success, else an error code */
    uint32_t extensionId;
    uint32_t transactionId; /* 0 for none */
    uint16_t message;
    union {
        struct {            /* TWDB_INITIALISE */
            const TWDBCallbacks* callbacks;
            uint16_t serverVersion;
            uint32_t serverId;
            uint32_t reserved1, reserved2;
            uint16_t reserved3;
            uint16_t partLimit;       /* in: the server's; out: the extension's */
            unsigned char name[32];   /* Pascal string */
            uint16_t capabilities;    /* out: TWDB_CAP_* */
        } init;
        struct { uint16_t code; uint32_t argument; } begin;
        struct {            /* TWDB_PUT_PART and TWDB_GET_PART */
            uint16_t partId;
            void* data;
            int32_t length; /* get: buffer size in, part length out */
            uint8_t endFlag;
            uint16_t index;
        } part;
        struct { uint16_t form; } prepare;
        struct { uint32_t state; } poll;
        struct { uint32_t record; unsigned char text[TWDB_RECORD_TEXT_MAX + 1]; } recordText; /* Pascal */
        struct {
            uint16_t availability; /* must be 1 */
            uint16_t resultValue;
            uint16_t options;      /* TWDB_OPT_* */
            uint32_t transaction;  /* whose result is re-used */
        } status;
    } u;
} TWDBRequest;

typedef void (*TWDBEntryProc)(TWDBRequest* request);

#ifdef __cplusplus
}
#endif

#endif
