/**
 * @file core_fixture.cpp  Helpers of the core tests
 */
#include <chrono>
#include <fstream>
#include <sstream>
#include <filesystem>
#include <stdlib.h>
#include <re.h>
#include "core_fixture.h"


TempDir::TempDir()
{
	char tmpl[] = "/tmp/orkiv-core-XXXXXX";

	if (mkdtemp(tmpl))
		m_path = tmpl;
}


TempDir::~TempDir()
{
	std::error_code ec;

	if (!m_path.empty())
		std::filesystem::remove_all(m_path, ec);
}


void EventLog::handler(const char *json, void *arg)
{
	EventLog *log = static_cast<EventLog *>(arg);

	std::lock_guard<std::mutex> lock(log->m_mtx);
	log->m_events.emplace_back(json);
	log->m_cv.notify_all();
}


std::vector<std::string> EventLog::all()
{
	std::lock_guard<std::mutex> lock(m_mtx);
	return m_events;
}


std::vector<std::string> EventLog::named(const std::string &ev)
{
	const std::string prefix = "{\"ev\":\"" + ev + "\"";
	std::vector<std::string> r;

	std::lock_guard<std::mutex> lock(m_mtx);
	for (const auto &e : m_events) {
		if (e.rfind(prefix, 0) == 0)
			r.push_back(e);
	}

	return r;
}


void EventLog::clear()
{
	std::lock_guard<std::mutex> lock(m_mtx);
	m_events.clear();
}


bool EventLog::wait_for(const std::string &text, int timeout_ms)
{
	std::unique_lock<std::mutex> lock(m_mtx);

	return m_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms),
			     [&] {
		for (const auto &e : m_events) {
			if (e.find(text) != std::string::npos)
				return true;
		}
		return false;
	});
}


std::string read_text(const std::string &path)
{
	std::ifstream f(path, std::ios::binary);
	std::stringstream ss;

	ss << f.rdbuf();
	return ss.str();
}


void write_text(const std::string &path, const std::string &text)
{
	std::ofstream f(path, std::ios::binary | std::ios::trunc);

	f << text;
}


static void stop_loop(void *arg)
{
	(void)arg;
	re_cancel();
}


void loop_spin(void)
{
	struct tmr t;

	tmr_init(&t);
	tmr_start(&t, 20, stop_loop, NULL);
	(void)re_main(NULL);
	tmr_cancel(&t);
}
