/**
 * @file ListWorker.cpp  The work on whole lists away from the GUI thread
 */
#include "ListWorker.h"

#include "CoreBridge.h"
#include "bridge/Keys.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>

#include <malloc.h>

namespace {

using keys::kName;
using keys::kNumber;
const QString kSource = QStringLiteral("source");

/* The phone named by `primary_phone`, else the first one. */
QJsonObject primaryPhone(const QJsonObject &contact)
{
	const QJsonArray phones = contact.value(QStringLiteral("phones")).toArray();
	const QString primary = contact.value(QStringLiteral("primary_phone")).toString();
	for (const QJsonValue &p : phones) {
		if (!primary.isEmpty() && p.toObject().value(QStringLiteral("id")).toString() == primary)
			return p.toObject();
	}
	return phones.isEmpty() ? QJsonObject() : phones.first().toObject();
}

}

ListWorker::ListWorker(std::function<void(std::shared_ptr<ContactBuild>)> deliver,
		       std::function<void(quint64, QJsonObject, QString)> parsed)
	: m_deliver(std::move(deliver)), m_parsed(std::move(parsed))
{
	/* One thread each: builds run in the order they were asked for, and so
	 * do the events read. */
	/* The event texts, their parse and the row lists of a large book are
	 * blocks of megabytes, taken and freed again for every page of a sync.
	 * The allocator would raise its threshold for mapping such blocks on
	 * their own after the first were freed, and then carve them from the
	 * heap, between the rows kept: the program kept their peak for good.
	 * A fixed threshold gives each back as it is freed. */
	static const bool fixedThreshold = mallopt(M_MMAP_THRESHOLD, 512 * 1024) != 0;
	(void)fixedThreshold;
	m_builder.setMaxThreadCount(1);
	m_parser.setMaxThreadCount(1);
	m_disposer.setMaxThreadCount(1);
	m_builder.setExpiryTimeout(5000);
	m_parser.setExpiryTimeout(5000);
}

ListWorker::~ListWorker()
{
	close();
}

void ListWorker::close()
{
	{
		QMutexLocker g(&m_lock);
		m_closed = true;
	}
	m_builder.clear();
	m_parser.clear();
	m_builder.waitForDone();
	m_parser.waitForDone();
	m_disposer.waitForDone();
}

quint64 ListWorker::nextSeq()
{
	QMutexLocker g(&m_lock);
	return ++m_seq;
}

QString ListWorker::sniffName(const char *json, qsizetype len)
{
	/* The top-level member "ev", found without parsing the text: the core
	 * writes it first, so this stops after a few bytes; a member of that
	 * name inside a nested object is passed over. */
	int depth = 0;
	for (qsizetype i = 0; i < len; i++) {
		const char c = json[i];
		if (c == '{' || c == '[') {
			depth++;
		} else if (c == '}' || c == ']') {
			depth--;
		} else if (c == '"') {
			const qsizetype from = i + 1;
			qsizetype end = from;
			while (end < len && json[end] != '"')
				end += json[end] == '\\' ? 2 : 1;
			if (end >= len)
				return {};
			i = end;
			if (depth != 1 || end - from != 2 || json[from] != 'e' || json[from + 1] != 'v')
				continue;
			const auto blank = [json, len](qsizetype at) {
				while (at < len && (json[at] == ' ' || json[at] == '\n' || json[at] == '\t' || json[at] == '\r'))
					at++;
				return at;
			};
			qsizetype v = blank(end + 1);
			if (v >= len || json[v] != ':')
				continue; /* a value "ev", not the member */
			v = blank(v + 1);
			if (v >= len || json[v] != '"')
				return {};
			qsizetype vend = v + 1;
			while (vend < len && json[vend] != '"' && json[vend] != '\\')
				vend++;
			if (vend >= len || json[vend] != '"')
				return {};
			return QString::fromUtf8(json + v + 1, vend - v - 1);
		}
	}
	return {};
}

ListWorker::Kind ListWorker::kindOf(const QString &name)
{
	if (name == QLatin1String("contacts.changed"))
		return Contacts;
	if (name == QLatin1String("directory.changed"))
		return Directory;
	return NotAList;
}

QList<QJsonObject> ListWorker::contactRowsOf(const QJsonObject &list)
{
	QHash<QString, QString> books;
	for (const QJsonValue &v : list.value(QStringLiteral("books")).toArray()) {
		const QJsonObject b = v.toObject();
		books.insert(b.value(QStringLiteral("id")).toString(), b.value(kName).toString());
	}

	QList<QJsonObject> rows;
	const QJsonArray contacts = list.value(QStringLiteral("contacts")).toArray();
	rows.reserve(contacts.size());
	for (const QJsonValue &v : contacts) {
		const QJsonObject c = v.toObject();
		QString book = c.value(QStringLiteral("book")).toString();
		if (book.isEmpty())
			book = QStringLiteral("personal");
		QJsonArray numbers;
		for (const QJsonValue &p : c.value(QStringLiteral("phones")).toArray()) {
			const QString n = p.toObject().value(kNumber).toString();
			if (!n.isEmpty())
				numbers.append(n);
		}
		rows.append({
			{QStringLiteral("id"), c.value(QStringLiteral("id")).toString()},
			{kName, c.value(kName).toString()},
			{kNumber, primaryPhone(c).value(kNumber).toString()},
			{QStringLiteral("numbers"), numbers},
			{QStringLiteral("company"), c.value(QStringLiteral("company")).toString()},
			{QStringLiteral("favorite"), c.value(QStringLiteral("favorite")).toBool()},
			{kSource, book == QLatin1String("personal") ? QStringLiteral("local") : QStringLiteral("shared")},
			{QStringLiteral("bookName"), books.value(book)},
			{QStringLiteral("contact"), c},
		});
	}
	return rows;
}

QList<QJsonObject> ListWorker::directoryRowsOf(const QJsonObject &ev)
{
	QList<QJsonObject> rows;
	for (const QJsonValue &v : ev.value(QStringLiteral("entries")).toArray()) {
		const QJsonObject e = v.toObject();
		const QString number = e.value(kNumber).toString();
		rows.append({{QStringLiteral("id"), QStringLiteral("dir:") + number},
			     {kName, e.value(kName).toString()},
			     {kNumber, number},
			     {kSource, QStringLiteral("directory")}});
	}
	return rows;
}

QString ListWorker::logText(const QJsonObject &ev, const QByteArray &text, bool probeLog)
{
	return probeLog ? QString::fromUtf8(text)
			: QString::fromUtf8(
				  QJsonDocument(CoreBridge::abbreviateForLog(ev).toObject()).toJson(QJsonDocument::Compact));
}

void ListWorker::submitText(Kind kind, quint64 seq, QByteArray text, bool probeLog)
{
	submit(kind, seq, std::move(text), {}, probeLog);
}

void ListWorker::submitObject(Kind kind, quint64 seq, QJsonObject list)
{
	submit(kind, seq, {}, std::move(list), false);
}

void ListWorker::submit(Kind kind, quint64 seq, QByteArray text, QJsonObject list, bool probeLog)
{
	{
		QMutexLocker g(&m_lock);
		Waiting &w = m_waiting[kind];
		/* an older list than the one waiting or built: moot */
		if (m_closed || seq < w.seq || seq <= m_built[kind])
			return;
		w.seq = seq;
		w.text.swap(text);
		w.list.swap(list);
		w.probeLog = probeLog;
		if (w.scheduled)
			return; /* the old one waiting is freed as this returns */
		w.scheduled = true;
		m_pending++;
	}
	m_builder.start([this, kind] {
		quint64 seq;
		QByteArray text;
		QJsonObject list;
		bool probeLog;
		{
			QMutexLocker g(&m_lock);
			Waiting &w = m_waiting[kind];
			w.scheduled = false;
			seq = w.seq;
			text.swap(w.text);
			list.swap(w.list);
			probeLog = w.probeLog;
		}
		build(kind, seq, text, list, probeLog);
	});
}

void ListWorker::build(Kind kind, quint64 seq, const QByteArray &text, QJsonObject list, bool probeLog)
{
	const auto done = [this] {
		QMutexLocker g(&m_lock);
		m_pending--;
	};
	{
		QMutexLocker g(&m_lock);
		if (m_closed || seq <= m_built[kind]) {
			m_pending--;
			return;
		}
	}

	QString logLine;
	if (!text.isNull()) {
		list = QJsonDocument::fromJson(text).object();
		logLine = CoreBridge::redactSecrets(logText(list, text, probeLog));
		/* not the list its first bytes promised: handled as any event */
		if (kindOf(list.value(QStringLiteral("ev")).toString()) != kind) {
			QMutexLocker g(&m_lock);
			if (!m_closed)
				m_parsed(seq, list, logLine);
			m_pending--;
			return;
		}
	}
	QList<QJsonObject> rows = kind == Contacts ? contactRowsOf(list) : directoryRowsOf(list);

	QList<QJsonObject> contacts, directory, shown;
	quint64 shownGeneration;
	{
		QMutexLocker g(&m_lock);
		if (m_closed || seq <= m_built[kind]) {
			m_pending--;
			return;
		}
		m_built[kind] = seq;
		if (kind == Contacts) {
			m_contactRows = rows;
		} else {
			m_directoryRows = rows;
			m_directoryName = list.value(kName).toString();
		}
		contacts = m_contactRows;
		directory = m_directoryRows;
		shown = m_shown;
		shownGeneration = m_generation;
	}
	rows.clear();
	list = QJsonObject();

	std::shared_ptr<ContactBuild> b = finish(contacts, directory, shown, shownGeneration);
	b->directoryChanged = kind == Directory;
	b->logLine = logLine;
	{
		QMutexLocker g(&m_lock);
		if (m_closed) {
			m_pending--;
			return;
		}
		b->directoryName = m_directoryName;
		b->generation = ++m_generation;
		m_shown = b->rows;
		/* delivered under the lock, so deliveries keep their order */
		m_deliver(std::move(b));
	}
	done();
}

std::shared_ptr<ContactBuild> ListWorker::finish(const QList<QJsonObject> &contacts,
						 const QList<QJsonObject> &directory, const QList<QJsonObject> &shown,
						 quint64 shownGeneration)
{
	auto b = std::make_shared<ContactBuild>();
	b->contactRows = contacts;
	b->directoryRows = directory;
	b->rows = contacts + directory;
	CoreBridge::sortContactRows(b->rows);
	for (int i = 0; i < b->rows.size(); i++) {
		const QJsonObject &row = b->rows.at(i);
		for (const QString &n : CoreBridge::numbersOf(row)) {
			const QString key = CoreBridge::numberKey(n);
			if (!key.isEmpty() && !b->numberIndex.contains(key))
				b->numberIndex.insert(key, row.value(kName).toString());
			const QString person = key.isEmpty() ? CoreBridge::personKey(n) : key;
			if (!person.isEmpty() && !b->personIndex.contains(person))
				b->personIndex.insert(person, i);
		}
	}
	b->base = shownGeneration;
	b->splice = JsonListModel::spliceOf(shown, b->rows, QStringLiteral("id"));
	return b;
}

std::shared_ptr<ContactBuild> ListWorker::buildNow(const QList<QJsonObject> &contacts,
						   const QList<QJsonObject> &directory)
{
	QList<QJsonObject> shown;
	quint64 shownGeneration;
	{
		QMutexLocker g(&m_lock);
		const quint64 seq = ++m_seq;
		m_built[Contacts] = m_built[Directory] = seq;
		m_contactRows = contacts;
		m_directoryRows = directory;
		shown = m_shown;
		shownGeneration = m_generation;
	}
	std::shared_ptr<ContactBuild> b = finish(contacts, directory, shown, shownGeneration);
	QMutexLocker g(&m_lock);
	b->directoryName = m_directoryName;
	b->generation = ++m_generation;
	m_shown = b->rows;
	return b;
}

bool ListWorker::wantsParser(const QString &name, qsizetype len)
{
	QMutexLocker g(&m_lock);
	return len >= kLarge || m_inParser.value(name) > 0;
}

void ListWorker::submitParse(const QString &name, quint64 seq, QByteArray text, bool probeLog)
{
	{
		QMutexLocker g(&m_lock);
		if (m_closed)
			return;
		m_inParser[name]++;
		m_pending++;
	}
	m_parser.start([this, name, seq, text = std::move(text), probeLog] {
		const QJsonObject ev = QJsonDocument::fromJson(text).object();
		const QString line = CoreBridge::redactSecrets(logText(ev, text, probeLog));
		QMutexLocker g(&m_lock);
		if (!m_closed)
			m_parsed(seq, ev, line);
		/* counted down after it is queued, so an event of this name that
		 * follows is queued behind it */
		if (--m_inParser[name] == 0)
			m_inParser.remove(name);
		m_pending--;
	});
}

void ListWorker::discard(std::shared_ptr<void> leftovers)
{
	{
		QMutexLocker g(&m_lock);
		if (m_closed)
			return;
	}
	m_disposer.start([leftovers = std::move(leftovers)]() mutable { leftovers.reset(); });
}

void ListWorker::trim()
{
	{
		QMutexLocker g(&m_lock);
		if (m_closed)
			return;
	}
	/* walking the heaps takes a while: not on the GUI thread either */
	m_disposer.start([] { malloc_trim(0); });
}

bool ListWorker::busy() const
{
	QMutexLocker g(&m_lock);
	return m_pending > 0;
}
