/**
 * @file agent_int.h  Agent status internals: the presence body reader and
 *                    the merge of a presence status into the agents list
 *
 * Pure; any thread.
 */
#pragma once

#include <re.h>

enum {
	AGENT_STATUS_MAX = 39,   /* [chars] */
	AGENT_EXT_MAX = 31,      /* [chars] */
	AGENT_ID_MAX = 32,       /* [chars] */
};

/* The status spelled as in the list when s is one of the four (letter
   case ignored), else NULL */
const char *agent_status_known(const char *s, size_t n);

/**
 * Read the status of a presence (PIDF) body; reads only within len
 *
 * @param p         Body
 * @param len       Its length [bytes]
 * @param status    Buffer for the status
 * @param size      Its size [bytes]
 * @param derivedp  Set when the status was inferred, not stated
 *
 * @return 0 if success, ENOENT when the body gives no status
 */
int agent_pidf_read(const char *p, size_t len, char *status, size_t size,
		    bool *derivedp);

/**
 * Merge a presence status into the agents with an extension
 *
 * @param newp     The new list (only when changed)
 * @param list     The agents array
 * @param ext      Extension of the presence record
 * @param status   Its status
 * @param derived  The status was inferred
 *
 * @return 0 if changed, EALREADY when nothing changes, ENOMEM
 */
int agent_merge(struct odict **newp, const struct odict *list,
		const char *ext, const char *status, bool derived);

/**
 * Whether and how one agent changes
 *
 * @param agent     The agent object
 * @param statusp   Its new status, or NULL to keep it
 * @param pendingp  `pending` set (1), removed (0) or kept (-1)
 * @param arg       Handler argument
 *
 * @return true when the agent changes
 */
typedef bool (agent_edit_h)(const struct odict *agent, const char **statusp,
			    int *pendingp, void *arg);

int agent_list_edit(struct odict **newp, const struct odict *list,
		    agent_edit_h *h, void *arg);

/**
 * Copy an agent object, its status replaced (when status is set) and its
 * `pending` set (pending 1), removed (0) or kept (-1)
 */
int agent_copy(struct odict **op, const struct odict *agent,
	       const char *status, int pending);
