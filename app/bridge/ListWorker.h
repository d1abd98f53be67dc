/**
 * @file ListWorker.h  The work on whole lists away from the GUI thread
 *
 * The core sends the contact book and the company directory whole, again
 * after every change and after every page of a sync. ListWorker reads those
 * events and builds what the window shows from them (the sorted rows, the
 * number index, how the rows differ from those shown) on threads of its own,
 * and hands the GUI thread a finished result to swap in. A newer list makes
 * an older one still waiting moot: it is never read nor built.
 *
 * Other large events (a list in a command's reply) are read on a thread of
 * their own too and reach the GUI thread already parsed, in the order of
 * their kind.
 *
 * Every method may be called from any thread.
 */
#pragma once

#include "JsonListModel.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>

/** What the GUI thread swaps in for the contact list. */
struct ContactBuild
{
	quint64 generation = 0;		/* of these rows */
	quint64 base = 0;		/* of the rows the splice was measured against */
	QList<QJsonObject> contactRows; /* the book's rows, unsorted */
	QList<QJsonObject> directoryRows;
	QList<QJsonObject> rows; /* both, sorted as shown */
	JsonListModel::Splice splice;
	QHash<QString, QString> numberIndex; /* number key -> name of its first row */
	QHash<QString, int> personIndex;     /* person key -> its first row */
	QString directoryName;
	bool directoryChanged = false;
	QString logLine; /* the event's log text, empty when the list came in a reply */
};

class ListWorker
{
public:
	/** Which list an event or a reply replaces. */
	enum Kind { Contacts, Directory, NotAList };

	/** @p deliver runs on a worker thread with each finished build; @p parsed
	 *  with each large event read (its sequence number, object, log text). */
	ListWorker(std::function<void(std::shared_ptr<ContactBuild>)> deliver,
		   std::function<void(quint64, QJsonObject, QString)> parsed);
	~ListWorker();

	/** Stop: nothing is delivered after this returns. */
	void close();

	/** @return The next event sequence number */
	quint64 nextSeq();
	/** @return The event name of a JSON event text, read without parsing it whole */
	static QString sniffName(const char *json, qsizetype len);
	/** @return The list an event name replaces */
	static Kind kindOf(const QString &name);

	/** Build the list of a whole-list event text. */
	void submitText(Kind kind, quint64 seq, QByteArray text, bool probeLog);
	/** Build the list of a parsed list (a command's reply data, or an event). */
	void submitObject(Kind kind, quint64 seq, QJsonObject list);

	/** @return Whether an event of this name must go through the parser: it
	 *  is large, or one of its kind is still being read */
	bool wantsParser(const QString &name, qsizetype len);
	/** Read an event text on the parser thread; see wantsParser. */
	void submitParse(const QString &name, quint64 seq, QByteArray text, bool probeLog);

	/** Build at once, on the calling thread, from these rows; later
	 *  deliveries of older lists are dropped. */
	std::shared_ptr<ContactBuild> buildNow(const QList<QJsonObject> &contacts, const QList<QJsonObject> &directory);

	/** Free @p leftovers on a thread of its own: freeing a large list costs
	 *  the GUI thread more than the swap, and waiting behind the next build
	 *  would keep three books alive at once. */
	void discard(std::shared_ptr<void> leftovers);

	/** Give the memory freed since to the system, on that same thread. */
	void trim();

	/** @return Whether builds or parses are still under way */
	bool busy() const;

	/** The rows of a "contacts.changed" event or a "contacts.list" reply. */
	static QList<QJsonObject> contactRowsOf(const QJsonObject &list);
	/** The rows of a "directory.changed" event. */
	static QList<QJsonObject> directoryRowsOf(const QJsonObject &ev);
	/** The log text of an event, not yet redacted: the received text when @p probeLog, else the shortened form. */
	static QString logText(const QJsonObject &ev, const QByteArray &text, bool probeLog);

	/** Events at least this large are read off the GUI thread. */
	static constexpr qsizetype kLarge = 1 << 16;

private:
	void submit(Kind kind, quint64 seq, QByteArray text, QJsonObject list, bool probeLog);
	void build(Kind kind, quint64 seq, const QByteArray &text, QJsonObject list, bool probeLog);
	std::shared_ptr<ContactBuild> finish(const QList<QJsonObject> &contacts, const QList<QJsonObject> &directory,
					     const QList<QJsonObject> &shown, quint64 shownGeneration);

	std::function<void(std::shared_ptr<ContactBuild>)> m_deliver;
	std::function<void(quint64, QJsonObject, QString)> m_parsed;
	QThreadPool m_builder;
	QThreadPool m_parser;
	QThreadPool m_disposer;

	mutable QMutex m_lock;
	bool m_closed = false;
	quint64 m_seq = 0;
	int m_pending = 0;
	/* the newest list of each kind waiting for the builder: a newer one
	 * replaces it there, so an older one is never read and its text is
	 * freed at once */
	struct Waiting
	{
		quint64 seq = 0;
		QByteArray text;
		QJsonObject list;
		bool probeLog = false;
		bool scheduled = false;
	};
	Waiting m_waiting[2];
	quint64 m_built[2] = {0, 0};  /* the list the rows hold, per kind */
	QList<QJsonObject> m_contactRows;
	QList<QJsonObject> m_directoryRows;
	QString m_directoryName;
	QList<QJsonObject> m_shown; /* the rows of the newest build */
	quint64 m_generation = 0;
	QHash<QString, int> m_inParser; /* events of each name being read */
};
