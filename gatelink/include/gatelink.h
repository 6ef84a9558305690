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
/* Threads: a handle belongs to one caller thread at a time; the same thread may both send and
 * receive (the terminal's polling thread does). Connect and disconnect block the calling thread.
 * The library's own two session threads per handle never call back into the caller. The one
 * exception to the one-thread rule is msgCliRecvWake: any thread may call it while the handle is
 * open, also while the caller thread is inside msgCliRecv or msgCliSend with it; once
 * msgCliFixDisconn has begun it returns -1 without touching the handle's memory. */

/* Connects and logs on (plain). Returns the handle, or NULL; *errNo (when errNo is not NULL)
 * receives 0 on success, or on failure: 1 TCP connect failed (GL_ENG_CONNECT); 3 logon refused,
 * wrong TargetCompID (GL_ENG_LOGON_TARGET); 6 logon refused, bad HeartBtInt
 * (GL_ENG_LOGON_HBT); 9 connection closed while waiting for the logon answer
 * (GL_ENG_LINK_BROKEN); 11 logon refused, SenderCompID (GL_ENG_LOGON_SENDER); 12 logon
 * refused, EncryptMethod (GL_ENG_LOGON_ENCRYPT); 7 out of memory; 8 engine set-up failed; any
 * other engine code (GL_ENG_...) as it is. An unreadable layout profile returns NULL and leaves
 * *errNo as it was. Blocks until the logon is answered, refused or timed out; a failed connect
 * leaves nothing running. Only one message channel session per process. */
GATELINK_API msgCliHdl msgCliFixConn(const char *senderCompId, const char *targetCompId,
                                     const char *basePath, const char *host, int port,
                                     int heartbeat, const char *profilePath, int *errNo);

/* As msgCliFixConn, with DES framing of the wire (EncryptMethod 2). */
GATELINK_API msgCliHdl msgCliFixConnByEnc(const char *senderCompId, const char *targetCompId,
                                          const char *basePath, const char *host, int port,
                                          int heartbeat, const char *profilePath, int *errNo);

/* Logs out, stops the session threads and releases the handle. 0 on success; -1 for NULL; -2
 * when the handle was already disconnected; -3 for anything that is not a handle of this
 * library; -4 when the logout failed, which is the normal result when the session had already
 * ended on its own (the handle is released all the same). A released handle is recognised
 * without touching its memory. Call it from the thread that uses the handle, never while another
 * thread is inside msgCliSend or msgCliRecv with it. Blocks until the session threads have
 * ended (at most about 12 seconds plus 1.1 times the engine's ApLogoutTimeout). */
GATELINK_API int msgCliFixDisconn(msgCliHdl h);

/* Converts one record (recLen bytes, positions 2-5 its function code) into a FIX message and
 * hands it to the session for sending; returns once it is queued there, not when it reaches the
 * gateway. 0 on success; -1 record shorter than 6; -2 bad or released handle; -3 unknown
 * function code; -4 msgName is not the record's name; -5 conversion failed (its converter code,
 * GL_CONV_..., is logged); -6 the session refused the message (its engine code is logged:
 * GL_ENG_NOT_CONNECTED once the session has ended, GL_ENG_STATE while the logon is not
 * complete, GL_ENG_MIDNIGHT within 600 seconds of local midnight, GL_ENG_BAD_MSG, or
 * GL_ENG_AP_CHANNEL when the hand-over to the session failed).
 * Waits while the session is answering a resend request, and while the session has not yet
 * taken the messages handed over before (a gateway that reads slowly holds them back): then at
 * most about 10 seconds without progress, and never past the session's end; either gives -6
 * (GL_ENG_AP_CHANNEL). One caller thread per handle. */
GATELINK_API int msgCliSend(msgCliHdl h, const char *msgName, int recLen, const char *rec);

/* Polls for the next received record and converts it into buf (bufSize bytes, blank-filled
 * beyond the record, not NUL-terminated). Returns the record length; 0 when nothing arrived
 * within 100 ms (it may wait up to about 200 ms) or when msgCliRecvWake ended the wait; -1 bad
 * or released handle, or no buffer; -2 wait failed; -3 wait ended without data; -4 the session
 * has ended or its channel failed (disconnect and connect again); -5 no MsgType; -6 MsgType
 * unknown; -7 conversion failed (its converter code, GL_CONV_..., is logged). One caller thread
 * per handle. Records the caller has not read yet wait in the library, also after the session
 * has ended (-4 comes once they are all read); while more than the engine's ApQueueSize bytes
 * wait, the session stops reading the gateway. None is dropped while the handle is open; those
 * still waiting at disconnect are logged as not delivered. */
GATELINK_API int msgCliRecv(msgCliHdl h, int bufSize, char *buf);

/* Ends a msgCliRecv that is waiting on h at once (it returns 0, nothing arrived) or, when none
 * is waiting, makes the next one return at once. Wakes do not add up: one msgCliRecv consumes
 * all that came before it. When a record is there as well, msgCliRecv returns the record (and
 * the wake may end the next call at once). Use it to have the caller thread send a record it was
 * just handed instead of waiting out the receive. May be called from any thread while the handle is
 * open, also while another thread is inside msgCliRecv; does not block. 0 on success, -1 bad or
 * released handle. */
GATELINK_API int msgCliRecvWake(msgCliHdl h);

/* ---- Result codes ------------------------------------------------------------------------ */
/* The exports above map every failure to a small number of their own; the codes below are the
 * causes behind them, as the library's log lines print them ("rc(%d)") and as msgCliFixConn
 * passes them on in *errNo. The numbers are fixed. */

/* Engine codes: the session engine (message channel) and the socket reads of the file
 * channel. */
#define GL_ENG_INTERNAL (-2000)      /* internal failure, session file or decipher failure */
#define GL_ENG_SESSION (-2001)       /* invalid or refused message (session error) */
#define GL_ENG_MIDNIGHT (-2002)      /* too close to local midnight */
#define GL_ENG_SESS_LOCKED (-2003)   /* session record locked by an operator, or in use */
#define GL_ENG_IO (-2004)            /* socket write or receive failed */
#define GL_ENG_MSG_TOO_LONG (-2005)  /* message too large for its buffer */
#define GL_ENG_AP_CHANNEL (-2006)    /* channel between caller and session threads failed */
#define GL_ENG_STARTUP (-2007)       /* socket, thread or start-up failure; no logon answer */
#define GL_ENG_BAD_OPTION (-2008)    /* bad argument or option */
#define GL_ENG_CONNECT (-2009)       /* TCP connect to the gateway failed */
#define GL_ENG_STOPPED (-2010)       /* session threads stopped */
#define GL_ENG_LINK_BROKEN (-2011)   /* the gateway closed the connection */
#define GL_ENG_UNEXPECTED (-2015)    /* message unexpected in the session's state */
#define GL_ENG_BAD_MSG (-2016)       /* invalid message format */
#define GL_ENG_HBT_TIMEOUT (-2017)   /* heartbeat timeout (session end line only) */
#define GL_ENG_BAD_SEQ_RESET (-2018) /* invalid sequence reset or CompID */
#define GL_ENG_SLIDE (-2019)         /* slide store failure */
#define GL_ENG_STATE (-2020)         /* wrong state or uninitialised context */
#define GL_ENG_NOT_CONNECTED (-2024) /* session not connected */
#define GL_ENG_LOGON_HBT (-2026)     /* logon refused: "Invalid logon message, refTag(108)" */
#define GL_ENG_LOGON_TARGET (-2027)  /* logon refused: "Wrong TargetCompID(56)" */
#define GL_ENG_SESS_LOCK (-2028)     /* session lock could not be taken or released */
#define GL_ENG_LOGON_SENDER (-2029)  /* logon refused: invalid SenderCompID(49) */
#define GL_ENG_LOGON_ENCRYPT (-2030) /* logon refused: invalid EncryptMethod(98) */
#define GL_ENG_SEQ_LIMIT (-2031)     /* outgoing MsgSeqNum at its limit: the session logged out */
#define GL_ENG_AP_GONE (-2032)       /* the caller's end closed: logged out, undelivered logged */
#define GL_ENG_WRITE_STALLED (-999)  /* the socket accepted nothing for 1000 retries */
#define GL_ENG_LOGOUT_DONE (-3000)   /* the session ended by a Logout exchange (normal end) */

/* Converter codes: building a record's layout from its section of the layout profile. The
 * later conversion steps report -1 (or the small code their log line names). */
#define GL_CONV_NO_PROFILE (-1)     /* profile unreadable (or no record name given) */
#define GL_CONV_NO_SECTION (-2)     /* no section named after the record */
#define GL_CONV_NO_COLNAME (-3)     /* section without colName */
#define GL_CONV_NO_COBOFFSET (-4)   /* section without cobOffset */
#define GL_CONV_BAD_FIRST (-5)      /* a first offset is not a number */
#define GL_CONV_BAD_LAST (-6)       /* a second (last) offset is not a number */
#define GL_CONV_PAIRS_MISMATCH (-7) /* colName and the cobOffset pairs do not match */
#define GL_CONV_LAYOUT_LIMIT (-8)   /* over 200 columns, an over-long name, last before first */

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
GATELINK_API long localTZ(void);       /* local minus UTC, seconds */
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
