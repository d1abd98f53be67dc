/**
 * @file module_fixture.h  A core module with its state files on the core's
 * thread model: libre running, the store in a fresh folder, every event
 * recorded. The test names how its module closes.
 */
#pragma once

#include <gtest/gtest.h>
#include <string>
#include "runtime/store.h"
#include "core_int.h"
#include "runtime/cmd.h"
#include "core_fixture.h"


class StoreModuleTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_EQ(0, libre_init());
		store_reset();
		store_set_dir(dir.path().c_str());
		core_event_handler_set(EventLog::handler, &events);
	}

	void TearDown() override
	{
		close_module();
		core_event_handler_set(NULL, NULL);
		store_set_dir(NULL);
		libre_close();
	}

	/** Dispatches one command text; the text of its "result" event, or
	    "". A command answered once the store's writer has written what
	    it changed is answered when the writer tells the core thread. */
	std::string run(const std::string &cmd)
	{
		events.clear();
		cmd_dispatch(cmd.c_str());
		auto r = events.named("result");
		for (int i = 0; i < 2 && r.empty(); i++) {
			store_flush(NULL);
			loop_spin();
			r = events.named("result");
		}
		return r.empty() ? "" : r.back();
	}

	/** Closes the module under test (it may never have started) */
	virtual void close_module() = 0;

	TempDir dir;
	EventLog events;
};
