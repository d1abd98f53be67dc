/**
 * @file share.h  Photo share links: local photos turned into a link on the
 * provider's service ("share.create"), the user's links ("share.list") and
 * turning a link off ("share.delete")
 *
 * Core thread only.
 */
#pragma once

/* Module life cycle (module registry) */
int  share_init(void);
void share_close(void);
