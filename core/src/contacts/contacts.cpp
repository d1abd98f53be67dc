/**
 * @file contacts.cpp  Contact books: the module's life cycle
 *
 * The module's rooms: the book and its index (contacts_book.cpp), the
 * overlays (contacts_overlay.cpp), the texts kept by record
 * (contacts_texts.cpp), the journal, the book's file and the answers held
 * until their change is on disk (contacts_journal.cpp), the event and the
 * list (contacts_event.cpp), the load at start (contacts_load.cpp), the
 * books of an older version (contacts_migrate.cpp), records and patches
 * (contacts_rec.cpp, contacts_patch.cpp), the commands (contacts_cmd.cpp)
 * and the sync (contacts_sync.cpp).
 */
#include <string.h>
#include "baresip.h"
#include "runtime/store.h"
#include "contacts.h"
#include "contacts_int.h"


/* Everything dropped, the sync off */
void contacts_clear(void)
{
	contacts_sync_cancel();
	contacts_drop_all();
	ct.enabled = false;
}


/**
 * Module init: starts reading "contacts.json" and registers the commands
 *
 * @return 0 (always)
 */
int contacts_init(void)
{
	tmr_init(&ct.tmr_sync);
	tmr_init(&ct.tmr_save);
	contacts_texts_init();
	contacts_event_init();
	contacts_clear();
	ct.inited = true;
	contacts_load_start();
	cmd_register(&ct.tbl, contacts_cmds, contacts_cmdc);
	store_written_add(contacts_written, NULL);

	return 0;
}


/* Module close: every change was saved when made, but for a save left to
   the next turn */
void contacts_close(void)
{
	if (!ct.inited)
		return;

	tmr_cancel(&ct.tmr_save);
	if (ct.save_owed)
		(void)contacts_save();

	store_written_remove(contacts_written, NULL);
	contacts_wait_loaded();
	contacts_journal_close();
	ct.inited = false;
	cmd_unregister(&ct.tbl);
	contacts_clear();
	contacts_load_close();
	store_flush(CONTACTS_FILE);
}
