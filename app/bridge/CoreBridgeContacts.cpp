/**
 * @file CoreBridgeContacts.cpp  Contacts and the company directory: the rows
 * of the core's lists, the questions of the pages about who a number belongs
 * to, the user's edits, and the one-time import of the old contacts file
 */
#include "CoreBridge.h"
#include "bridge/Keys.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>

namespace {

using keys::kNumber;
using keys::kName;
const QString kSource = QStringLiteral("source");
const QString kContact = QStringLiteral("contact");

QString legacyContactsFile()
{
	return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/contacts.json");
}

}

void CoreBridge::onContacts(const QJsonObject &list)
{
	/* Read and built away from the GUI thread, like the lists the events
	 * bring; the list of the event being handled, else a new one. */
	m_listWorker->submitObject(ListWorker::Contacts, m_eventSeq ? m_eventSeq : m_listWorker->nextSeq(), list);
}

void CoreBridge::onDirectory(const QJsonObject &ev)
{
	m_listWorker->submitObject(ListWorker::Directory, m_eventSeq ? m_eventSeq : m_listWorker->nextSeq(), ev);
}

QVariantMap CoreBridge::contactFor(const QString &number) const
{
	const QString key = numberKey(number);
	if (key.isEmpty())
		return {};
	/* A number's key is its person key. */
	const int i = m_personIndex.value(key, -1);
	if (i < 0 || i >= m_contacts->count())
		return {};
	return m_contacts->rows().at(i).value(kContact).toObject().toVariantMap();
}

QVariantMap CoreBridge::person(const QString &number) const
{
	QVariantMap info{{kNumber, number}, {kName, QString()}, {kSource, QString()}};
	const QString key = personKey(number);
	if (key.isEmpty())
		return info;

	QString name;
	const int found = m_personIndex.value(key, -1);
	if (found >= 0 && found < m_contacts->count()) {
		const QJsonObject &row = m_contacts->rows().at(found);
		if (!isNumberLike(row.value(kName).toString()))
			name = row.value(kName).toString();
		const QString source = row.value(kSource).toString();
		info.insert(kSource, source);
		if (source == QLatin1String("local"))
			info.insert(kContact, row.value(kContact).toObject().toVariantMap());
	}

	enum { MAX_CALLS = 30 };
	QVariantList calls;
	for (const QJsonObject &row : history()->rows()) {
		if (personKey(row.value(kNumber).toString()) != key)
			continue;
		if (name.isEmpty() && !isNumberLike(row.value(kName).toString()))
			name = row.value(kName).toString();
		calls.append(row.toVariantMap());
		if (calls.size() >= MAX_CALLS)
			break;
	}
	QVariantList texts;
	for (const QJsonObject &row : m_smsRows) {
		if (personKey(row.value(QStringLiteral("peer")).toString()) == key)
			texts.append(row.toVariantMap());
	}
	info.insert(kName, name);
	info.insert(QStringLiteral("calls"), calls);
	info.insert(QStringLiteral("texts"), texts);
	return info;
}

QVariantList CoreBridge::searchContacts(const QString &query, int max) const
{
	QVariantList out;
	const bool anyQuery = !query.trimmed().isEmpty();
	for (const QJsonObject &row : m_contacts->rows()) {
		const std::optional<QString> n = matchContact(row, query);
		/* A row without a number never matches a text that names it. */
		if (!n || (anyQuery && n->isEmpty()))
			continue;
		QVariantMap m = row.toVariantMap();
		m.insert(kNumber, *n);
		out.append(m);
		if (max > 0 && out.size() >= max)
			break;
	}
	return out;
}

QVariantList CoreBridge::directoryNumbers(int max) const
{
	/* Only the two fields of each row are read: the book may hold tens of
	 * thousands of rows, and this runs as a call's card is made. */
	QVariantList out;
	for (const QJsonObject &row : m_contacts->rows()) {
		if (out.size() >= max)
			break;
		if (row.value(kSource).toString() != QLatin1String("directory"))
			continue;
		const QString number = row.value(kNumber).toString();
		if (!number.isEmpty())
			out.append(QVariantMap{{kName, row.value(kName).toString()}, {kNumber, number}});
	}
	return out;
}

bool CoreBridge::contactMatches(const QVariantMap &row, const QString &query) const
{
	if (query.trimmed().isEmpty())
		return true;
	const std::optional<QString> n = matchContact(QJsonObject::fromVariantMap(row), query);
	return n && !n->isEmpty();
}

void CoreBridge::saveContact(const QVariantMap &contact)
{
	sendCommand(QStringLiteral("contacts.save"), {{kContact, QJsonObject::fromVariantMap(contact)}},
		    [this](const QJsonObject &res) {
			    emit contactSaved(res.value(QStringLiteral("ok")).toBool(),
					      res.value(QStringLiteral("error")).toString());
		    });
}

void CoreBridge::deleteContact(const QString &id)
{
	sendCommand(QStringLiteral("contacts.delete"), {{QStringLiteral("contact_id"), id}});
}

void CoreBridge::setFavorite(const QString &id, bool favorite)
{
	const QJsonObject row = m_contacts->objectById(id);
	QJsonObject contact = row.value(kContact).toObject();
	if (contact.isEmpty())
		return;
	/* The name is the core's own computation, not a field of the record. */
	contact.remove(kName);
	contact.insert(QStringLiteral("favorite"), favorite);
	sendCommand(QStringLiteral("contacts.save"), {{kContact, contact}});
}

void CoreBridge::watchContact(const QString &contactId, const QString &phoneId, bool watch)
{
	QJsonObject params{{QStringLiteral("contact_id"), contactId}, {QStringLiteral("watch"), watch}};
	if (!phoneId.isEmpty())
		params.insert(QStringLiteral("phone_id"), phoneId);
	sendCommand(QStringLiteral("contacts.watch"), params, [this](const QJsonObject &res) {
		if (!res.value(QStringLiteral("ok")).toBool())
			showNotice(tr("The busy lamp couldn't be changed (%1).")
					    .arg(res.value(QStringLiteral("error")).toString()));
	});
}

void CoreBridge::migrateLocalContacts()
{
	const QString path = legacyContactsFile();
	if (!QFile::exists(path))
		return;
	QFile f(path);
	QByteArray bytes;
	if (f.open(QIODevice::ReadOnly))
		bytes = f.readAll();
	f.close();

	QJsonArray list;
	for (const QJsonValue &v : QJsonDocument::fromJson(bytes).array()) {
		const QJsonObject c = v.toObject();
		const QJsonValue number = c.value(kNumber);
		if (number.isString() && !number.toString().isEmpty())
			list.append(QJsonObject{{kName, c.value(kName)}, {kNumber, number}});
	}
	sendCommand(QStringLiteral("contacts.import"), {{QStringLiteral("contacts"), list}},
		    [this, path](const QJsonObject &res) {
			    if (!res.value(QStringLiteral("ok")).toBool())
				    return;
			    const QString done = QFileInfo(path).absolutePath() + QStringLiteral("/contacts.imported.json");
			    QFile::remove(done);
			    if (!QFile::rename(path, done))
				    writeLog(QStringLiteral("warn"), QStringLiteral("contacts.json could not be moved aside"));
		    });
}
