/**
 * @file memo_calllog.cpp  Call-history links of the voice clips
 *
 * The server call history learns which clip belongs to which call through
 * calllog_clip() and calllog_unclip(). Until the call-log module is linked
 * in, these weak stand-ins do nothing; its own definitions replace them.
 */
#include "memo/memo_int.h"


/**
 * A clip was saved
 *
 * @param entry  The clip's index entry {id, call, seconds, at, ...}
 */
__attribute__((weak)) void calllog_clip(const struct odict *entry)
{
	(void)entry;
}


/**
 * A clip was deleted
 *
 * @param clip  The clip's id
 */
__attribute__((weak)) void calllog_unclip(const char *clip)
{
	(void)clip;
}
