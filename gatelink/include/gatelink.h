/*
 * gatelink: the gateway client library.
 *
 * This is the library's one public header. Everything not declared here is private.
 *
 * Two channels reach the exchange's gateway:
 *   - the message channel (msgCli*): a FIX 4.3 session with logon, heartbeats, sequence
 *     numbers, resend and optional DES framing, run by two library threads per handle;
 *   - the file channel (fileCli*): one plain TCP connection carrying FIX-framed file
 *     transfer records, no session.
 *
 * Records cross this boundary as caller-owned byte buffers with explicit lengths; they are
 * code page 950 texts and are never NUL-terminated by the library unless stated. Handles are
 * opaque and owned by the library from connect to disconnect. No call throws; every call
 * reports by its return value and writes its failures to the library's log files.
 */
#ifndef GATELINK_H
#define GATELINK_H

#include <stddef.h>
#include <stdint.h>

#if defined(GATELINK_BUILD)
#define GATELINK_API __attribute__((visibility("default")))
#else
#define GATELINK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct fileCliHandle *fileCliHdl;
typedef struct msgCliHandle *msgCliHdl;

/* ---- File channel ------------------------------------------------------------------------ */

/* Connects to the gateway's file service at host:port. The texts are NUL-terminated; basePath
 * is the folder below which the library writes its logs; profilePath names the layout profile,
 * read again for every conversion. Returns a handle, or NULL on any failure (logged). */
GATELINK_API fileCliHdl fileCliFixConn(const char *senderCompId, const char *targetCompId,
                                       const char *basePath, const char *host, int port,
                                       int heartbeat, const char *profilePath);

/* Closes the connection and releases the handle. 0 on success; -1 for NULL; -2 when the handle
 * was already disconnected; -3 for anything that is not a handle of this library. A released
 * handle is recognised without touching its memory. */
GATELINK_API int fileCliFixDisconn(fileCliHdl h);

/* Converts one record (recLen bytes, positions 2-5 its function code) into a FIX message and
 * writes it whole. 0 on success; -1 record shorter than 6; -2 bad handle; -3 unknown function
 * code; -4 msgName is not the record's name; -5 conversion failed; -6 write failed. */
GATELINK_API int fileCliSend(fileCliHdl h, const char *msgName, int recLen, const char *rec);

/* Reads the next FIX message and converts it into a record in buf (bufSize bytes, blank-filled
 * beyond the record, not NUL-terminated). Returns the record length; 0 when nothing arrived
 * within 1 ms; -1 bad handle; -2 wait failed; -3 wait ended without data; -4 read failed
 * (connection closed, over-long message); -5 no MsgType; -6 MsgType unknown; -7 conversion
 * failed. */
GATELINK_API int fileCliRecv(fileCliHdl h, int bufSize, char *buf);

/* ---- Message channel --------------------------------------------------------------------- */

/* Connects and logs on (plain). *errNo receives the engine code of a failure. Returns a handle
 * or NULL. Only one message channel session per process. */
GATELINK_API msgCliHdl msgCliFixConn(const char *senderCompId, const char *targetCompId,
                                     const char *basePath, const char *host, int port,
                                     int heartbeat, const char *profilePath, int *errNo);

/* As msgCliFixConn, with DES framing of the wire (EncryptMethod 2). */
GATELINK_API msgCliHdl msgCliFixConnByEnc(const char *senderCompId, const char *targetCompId,
                                          const char *basePath, const char *host, int port,
                                          int heartbeat, const char *profilePath, int *errNo);

/* Logs out, stops the session threads and releases the handle. */
GATELINK_API int msgCliFixDisconn(msgCliHdl h);

/* Converts one record and hands it to the session for sending. */
GATELINK_API int msgCliSend(msgCliHdl h, const char *msgName, int recLen, const char *rec);

/* Polls for the next received record; 0 when none is waiting. */
GATELINK_API int msgCliRecv(msgCliHdl h, int bufSize, char *buf);

/* ---- Date and time helpers --------------------------------------------------------------- */
/* Time values are seconds since 1970. Functions without a buffer argument return a static
 * buffer that the next call overwrites. Texts use local time. */

typedef int64_t gl_time_t;

GATELINK_API gl_time_t Now(void);
GATELINK_API gl_time_t SetTime(int year, int month, int day, int hour, int minute, int second);
GATELINK_API const char *DateStr(gl_time_t t);        /* "%m-%d-%Y" */
GATELINK_API const char *DateStr2(gl_time_t t);       /* "%m-%d-%y" */
GATELINK_API char *DateStr2Y(gl_time_t t, char *buf); /* "%y%m%d", 7 bytes */
GATELINK_API char *DateStr4Y(gl_time_t t, char *buf); /* "%Y%m%d", 9 bytes */
GATELINK_API const char *TimeStr(gl_time_t t);        /* "%H:%M:%S" */
GATELINK_API const char *TimeStr2(gl_time_t t);       /* "%I:%M:%S %p" */
GATELINK_API char *TimeStr3(gl_time_t t, char *buf);  /* "%H%M%S", 7 bytes */
GATELINK_API const char *dtStr(gl_time_t t);          /* "%m-%d-%Y %H:%M:%S" */
GATELINK_API int DaysInMonth(int year, int month);
GATELINK_API long localTZ(void);      /* local minus UTC, seconds */
GATELINK_API gl_time_t DSTBegin(void); /* first Sunday of April, this year */
GATELINK_API gl_time_t DSTEnd(void);   /* last Sunday of October, this year */
GATELINK_API int uUSHoliday(int a, int b, int weekday);
GATELINK_API char *dcShiftDay(const char *date, int days, char *buf); /* buf: 9 bytes */
GATELINK_API int dcDiffDay(const char *date1, const char *date2);
GATELINK_API int dcIsLegalDate(const char *date);
GATELINK_API int dcDate2Weekday(const char *date);
GATELINK_API const char *dcRocDate(const char *date);
GATELINK_API char *strtoken(char *text, const char *delims, char **next);
/* The bounded formatter is the C library's own vsnprintf; the library does not export a second
 * one, which would take the place of the C library's for the whole process. */

#ifdef __cplusplus
}
#endif

#endif /* GATELINK_H */
