/**
 * @file tst_corebridge_contacts.cpp  Contacts, the directory and the number
 * texts: pure tables for the number helpers, caller names and the contact
 * match; the lists, lookups, edits and the old-file import against fakecore.
 */
#include "bridge_env.h"
#include "qt_tests.h"

#include <QDir>
#include <QSignalSpy>

namespace {

// Keeps the model's order, which the sorting tests compare as a whole.
QStringList ids(const JsonListModel *m)
{
	QStringList out;
	for (const QJsonObject &r : m->rows())
		out.append(r.value(QStringLiteral("id")).toString());
	return out;
}

// A complete event, not just a list, so it can be emitted as it stands. The entries cover the odd
// cases: c1's primary phone is its second, c3 is in another book than "personal", c4 has no phone,
// c5 has an empty number, and c6 names a book that is not listed.
const char *const kContacts = R"({"ev":"contacts.changed",
 "books":[{"id":"personal","name":"Mine"},{"id":"b2","name":"Sales team"}],
 "contacts":[
  {"id":"c1","name":"Élise Tremblay","company":"Acme","phones":[{"id":"p1","number":"514-555-0101"},{"id":"p2","number":"438 555 7777"}],"primary_phone":"p2"},
  {"id":"c2","name":"Eric Zed","favorite":true,"phones":[{"id":"p1","number":"+1 514 555 0102"}]},
  {"id":"c3","name":"John Smith","book":"b2","phones":[{"id":"x","number":"5145550103"}]},
  {"id":"c4","name":"Zoë Nophone","phones":[]},
  {"id":"c5","name":"Ève Adam","phones":[{"id":"p","number":"5145550105"},{"id":"q","number":""}]},
  {"id":"c6","name":"elise Lower","book":"gone","phones":[{"id":"p","number":"204"}]}
 ]})";

}

// Unlike a fixture that starts the bridge in init(), the tests here call start() themselves. The
// pure helpers need no running bridge, and the import tests must put files, scripts and the ready
// setting in place first.
class TstCoreBridgeContacts : public QObject
{
	Q_OBJECT

	BridgeCase env;

	void start() { env.startBridge(true); }

private slots:
	// Set once, before a bridge exists: sorting names depends on the locale, and a fixed default
	// keeps the expected orders from changing with the machine.
	void initTestCase() { QLocale::setDefault(QLocale(QLocale::French, QLocale::Canada)); }

	void init()
	{
		env.setUp();
		// Keeps the contact lists in the tests' hands. Tests about what is asked for at the start
		// turn this on again before start().
		fakecore::setAnnounceReady(false);
	}

	void cleanup() { env.tearDown(); }

	void numberKey_data()
	{
		QTest::addColumn<QString>("number");
		QTest::addColumn<QString>("key");
		// The key keeps digits and stars and then takes the last ten characters, so the country
		// digit falls away and different spellings of one number meet.
		QTest::newRow("plus one") << "+1 514 555 1234" << "5145551234";
		QTest::newRow("dashes") << "1 514 555-1234" << "5145551234";
		QTest::newRow("brackets") << "(514) 555-1234" << "5145551234";
		QTest::newRow("short") << "204" << "204";
		// The star counts as a character: *675551234 is exactly ten long and stays whole. With an
		// area code, as in the next row, it is thirteen long and the star code is cut off.
		QTest::newRow("star code") << "*67 555-1234" << "*675551234";
		QTest::newRow("last ten of star code") << "*67 514 555 1234" << "5145551234";
		QTest::newRow("no digits") << "sip:bob" << "";
		// These digits are kept as they are, not turned into 0 to 9.
		QTest::newRow("arabic-indic") << QStringLiteral("\u0665\u0661\u0664") << QStringLiteral("\u0665\u0661\u0664");
	}
	void numberKey()
	{
		QFETCH(QString, number);
		QFETCH(QString, key);
		// Called without an object, so this table needs no bridge.
		QCOMPARE(CoreBridge::numberKey(number), key);
	}

	void numberTexts_data()
	{
		QTest::addColumn<QString>("fn");
		QTest::addColumn<QString>("in");
		QTest::addColumn<QString>("out");
		// "fn" names the helper that numberTexts() calls. Normalizing keeps a leading plus and
		// removes the punctuation of a written number.
		QTest::newRow("norm plus") << "normalize" << " +1 (514) 555-1234 " << "+15145551234";
		QTest::newRow("norm dots") << "normalize" << "514.555.1234" << "5145551234";
		QTest::newRow("norm slash") << "normalize" << "514/555 1234" << "5145551234";
		// A star code is merely trimmed; the blank inside it stays.
		QTest::newRow("norm star") << "normalize" << " *67 5551234" << "*67 5551234";
		QTest::newRow("norm sip") << "normalize" << "sip:bob " << "sip:bob";
		// A plus inside the text means that it is not read as a plain number, so it comes back
		// unchanged.
		QTest::newRow("norm inner plus") << "normalize" << "1+514" << "1+514";
		QTest::newRow("pretty ten") << "pretty" << "5145551234" << "(514) 555-1234";
		// Ten digits are formatted, or eleven when the first is a 1, which is dropped.
		QTest::newRow("pretty eleven") << "pretty" << "1-514-555-1234" << "(514) 555-1234";
		QTest::newRow("pretty sip") << "pretty" << "sip:5145551234" << "(514) 555-1234";
		QTest::newRow("pretty seven") << "pretty" << "555-1234" << "555-1234";
		QTest::newRow("pretty france") << "pretty" << "+33 1 23 45 67 89" << "+33 1 23 45 67 89";
		// Eleven digits that do not begin with 1 come back exactly as given, with the leading
		// blank too.
		QTest::newRow("pretty eleven not one") << "pretty" << " 25145551234" << " 25145551234";
		// Pasting looks for a number inside other text. The extension at the end must not be
		// joined to it.
		QTest::newRow("paste ext") << "pasted" << "Call 514-555-1234 ext 22" << "5145551234";
		QTest::newRow("paste tel") << "pasted" << "tel:+1-514-555-1234" << "+15145551234";
		// Two digits are enough for a number, while the single digit of "floor 3" below gives an
		// empty text.
		QTest::newRow("paste room") << "pasted" << "room 12" << "12";
		QTest::newRow("paste sip host") << "pasted" << "sip:5145550100@pbx.example.com" << "5145550100";
		QTest::newRow("paste one digit") << "pasted" << "floor 3" << "";
		// The longer number wins although the short one comes first.
		QTest::newRow("paste short then long") << "pasted" << "ext 22 or (438) 555-0199" << "4385550199";
		QTest::newRow("paste star") << "pasted" << "dial *98#" << "*98#";
		// Forty digits are cut to 32, the longest text that pasting gives.
		QTest::newRow("paste cut") << "pasted" << QString(40, QLatin1Char('9')) << QString(32, QLatin1Char('9'));
		QTest::newRow("paste upper scheme") << "pasted" << "TEL:5145551234" << "5145551234";
		// This helper takes a name or a number. It formats the text when the whole of it is a
		// number; a name that merely contains digits is left alone.
		QTest::newRow("shown number") << "shown" << "+15145550142" << "(514) 555-0142";
		QTest::newRow("shown written number") << "shown" << "514.555.0142" << "(514) 555-0142";
		QTest::newRow("shown extension") << "shown" << "204" << "204";
		QTest::newRow("shown name") << "shown" << "Dana Lee" << "Dana Lee";
		QTest::newRow("shown name with digits") << "shown" << "Room 5145550142" << "Room 5145550142";
		QTest::newRow("shown empty") << "shown" << "" << "";
	}
	void numberTexts()
	{
		QFETCH(QString, fn);
		QFETCH(QString, in);
		QFETCH(QString, out);
		// A bridge that was never started is enough, as these helpers work on their argument
		// alone.
		CoreBridge b;
		// A name in "fn" other than the first three ends up at pastedNumber(), so a misspelt one
		// would quietly test pasting.
		const QString got = fn == QLatin1String("normalize") ? b.normalizeNumber(in)
				    : fn == QLatin1String("pretty")  ? b.prettyNumber(in)
				    : fn == QLatin1String("shown")   ? b.nameOrNumber(in)
								     : b.pastedNumber(in);
		QCOMPARE(got, out);
	}

	void splitCallerName_data()
	{
		QTest::addColumn<QString>("name");
		QTest::addColumn<QString>("first");
		QTest::addColumn<QString>("last");
		// The comma says that the last name comes first, so the parts change places. Names in
		// capitals throughout are rewritten with a capital at the start.
		QTest::newRow("comma capitals") << "SMITH, JOHN" << "John" << "Smith";
		QTest::newRow("doe jane") << "DOE, JANE" << "Jane" << "Doe";
		// A name in small letters gets its capitals after the hyphen and the apostrophe as well.
		QTest::newRow("lower particles") << "jean-luc o'neil" << "Jean-Luc" << "O'Neil";
		// Mixed case is taken as deliberate and kept.
		QTest::newRow("keeps inner capitals") << "McDonald" << "McDonald" << "";
		// Runs of blanks count as one. The first word is the first name and the rest together the
		// last name.
		QTest::newRow("three words") << "Marie  Claire   Dubois " << "Marie" << "Claire Dubois";
		// Texts that stand for a missing name give two empty parts. Capitals and dots at the end
		// do not hide them, as the next rows show.
		QTest::newRow("placeholder dot") << "Private." << "" << "";
		QTest::newRow("placeholder caps") << "UNKNOWN CALLER" << "" << "";
		QTest::newRow("placeholder french") << "Appel privé" << "" << "";
		QTest::newRow("placeholder dots") << "toll free..." << "" << "";
		QTest::newRow("digits only") << "5145551234" << "" << "";
		// With nothing after the comma there is no first name to swap in, so the one word becomes
		// the first name.
		QTest::newRow("trailing comma") << "SMITH," << "Smith" << "";
		// With nothing before the comma the text stays whole, and its small letter is kept.
		QTest::newRow("leading comma") << ",bob" << ",bob" << "";
		QTest::newRow("curly apostrophe") << QStringLiteral("d\u2019arcy") << QStringLiteral("D\u2019Arcy") << "";
	}
	void splitCallerName()
	{
		QFETCH(QString, name);
		QFETCH(QString, first);
		QFETCH(QString, last);
		// The result has two entries even when there is no name, so a caller can read both by
		// position.
		QCOMPARE(CoreBridge::splitCallerName(name), QStringList({first, last}));
	}

	void newContactDraft()
	{
		CoreBridge b;
		QVariantMap d = b.newContact(QStringLiteral("514 555 0100"), QStringLiteral("Private."));
		// The caller name is a placeholder, so the draft has no name keys at all. The number goes
		// in as written.
		QCOMPARE(d.keys(), QStringList{QStringLiteral("phones")});
		QCOMPARE(d.value(QStringLiteral("phones")).toList().first().toMap().value(QStringLiteral("number")).toString(),
			 QStringLiteral("514 555 0100"));
		d = b.newContact(QStringLiteral("1"), QStringLiteral("DOE, JANE"));
		QCOMPARE(d.value(QStringLiteral("first_name")).toString(), QStringLiteral("Jane"));
		QCOMPARE(d.value(QStringLiteral("last_name")).toString(), QStringLiteral("Doe"));
		d = b.newContact(QStringLiteral("1"), QStringLiteral("Cher"));
		QCOMPARE(d.value(QStringLiteral("last_name")).toString(), QString());
		// value() gives an empty text for a missing key too, so the check above cannot tell the
		// two apart. The key has to be there although the name is one word.
		QVERIFY(d.contains(QStringLiteral("last_name")));
	}

	void matchContact_data()
	{
		QTest::addColumn<QString>("query");
		QTest::addColumn<bool>("matches");
		QTest::addColumn<QString>("number");
		// A blank query matches and gives the contact's main number, as a match by name does.
		QTest::newRow("empty") << "  " << true << "5145550100";
		// Each typed word must begin a word of the name or the company, in whatever order: "sm"
		// begins the last name and "jo" the first.
		QTest::newRow("initials any order") << "sm jo" << true << "5145550100";
		QTest::newRow("word starts") << "jo sm" << true << "5145550100";
		QTest::newRow("company") << "acme" << true << "5145550100";
		// This name has no word that begins so; the folding itself is tested in
		// matchFoldsAccents().
		QTest::newRow("accent folded") << "Éli" << false << "";
		QTest::newRow("primary digits") << "5550100" << true << "5145550100";
		// Digits are looked for inside the numbers without their punctuation: 5551 is in
		// 4385551999. The result is that second number as written, not the main one.
		QTest::newRow("mobile digits") << "5551" << true << "438-555-1999";
		QTest::newRow("punctuated digits") << "(438) 555" << true << "438-555-1999";
		QTest::newRow("letters and digits") << "bob 514" << false << "";
		// Neither letters nor digits are left, but unlike a blank query this one matches nothing.
		QTest::newRow("no digits") << "()" << false << "";
		QTest::newRow("other word") << "jo xx" << false << "";
	}
	void matchContact()
	{
		QFETCH(QString, query);
		QFETCH(bool, matches);
		QFETCH(QString, number);
		const QJsonObject row = obj(R"({"name":"John Smith","company":"Acme","number":"5145550100","numbers":["5145550100","438-555-1999"]})");
		// No value means no match; a value is the number to show with the row. An empty number
		// would therefore still be a match.
		const std::optional<QString> got = CoreBridge::matchContact(row, query);
		QCOMPARE(got.has_value(), matches);
		// An optional without a value must not be dereferenced, so the number is compared just for
		// the matching rows.
		if (matches)
			QCOMPARE(*got, number);
	}

	void matchFoldsAccents()
	{
		// These rows have no "numbers" list, so matching must also work with "number" alone.
		const QJsonObject elise = obj(R"({"name":"élise","number":"1"})");
		const QJsonObject helene = obj(R"({"name":"HELENE","number":"2"})");
		QVERIFY(CoreBridge::matchContact(elise, QStringLiteral("Éli")));
		QVERIFY(CoreBridge::matchContact(elise, QStringLiteral("ELISE")));
		QVERIFY(CoreBridge::matchContact(helene, QStringLiteral("Hélène")));
		// Folding drops accents and case but does not make other letters equal.
		QVERIFY(!CoreBridge::matchContact(elise, QStringLiteral("elisa")));
	}

	void listRowsOrderAndIndex()
	{
		start();
		QSignalSpy memo(env.b.get(), &CoreBridge::memoChanged);
		emitAndSettle(kContacts);
		// One event rebuilds the list in a single step, so views are told once.
		QCOMPARE(memo.size(), 1);
		/* Favourite first, then the collation: Élise and elise beside Eric, Ève before John. */
		QCOMPARE(ids(env.b->contacts()),
			 QStringList({"c2", "c6", "c1", "c5", "c3", "c4"}));
		const QJsonObject c1 = env.b->contacts()->objectById(QStringLiteral("c1"));
		// primary_phone points to p2, so the second phone gives the row's number; "numbers" still
		// has both.
		QCOMPARE(c1.value(QStringLiteral("number")).toString(), QStringLiteral("438 555 7777"));
		QCOMPARE(c1.value(QStringLiteral("numbers")).toArray().size(), 2);
		QCOMPARE(c1.value(QStringLiteral("source")).toString(), QStringLiteral("local"));
		QCOMPARE(c1.value(QStringLiteral("bookName")).toString(), QStringLiteral("Mine"));
		QCOMPARE(c1.value(QStringLiteral("favorite")).toBool(), false);
		// The row carries the contact as the core sent it, for fields that the row itself does not
		// show.
		QCOMPARE(c1.value(QStringLiteral("contact")).toObject().value(QStringLiteral("company")).toString(),
			 QStringLiteral("Acme"));
		const QJsonObject c3 = env.b->contacts()->objectById(QStringLiteral("c3"));
		// The book decides the source: "personal" counts as local, another listed book as shared.
		QCOMPARE(c3.value(QStringLiteral("source")).toString(), QStringLiteral("shared"));
		QCOMPARE(c3.value(QStringLiteral("bookName")).toString(), QStringLiteral("Sales team"));
		// c6 names the book "gone", which is not in "books", so the name stays empty.
		QCOMPARE(env.b->contacts()->objectById(QStringLiteral("c6")).value(QStringLiteral("bookName")).toString(), QString());
		// c5 has two phones, but the one with the empty number is left out.
		QCOMPARE(env.b->contacts()->objectById(QStringLiteral("c5")).value(QStringLiteral("numbers")).toArray().size(), 1);

		QVERIFY(env.b->hasContact(QStringLiteral("(514) 555-0101")));
		// c5's empty number must not become an entry that an empty question would find.
		QVERIFY(!env.b->hasContact(QString()));
		QCOMPARE(env.b->contactFor(QStringLiteral("5145550102")).value(QStringLiteral("id")).toString(), QStringLiteral("c2"));
		QVERIFY(env.b->contactFor(QString()).isEmpty());

		/* The contact without phones is never found by a search. */
		const QVariantList hits = env.b->searchContacts(QStringLiteral("zo"));
		QVERIFY(hits.isEmpty());
		// Item 5 is c4, the last in the order above. Its name folds to one that begins with "zo",
		// so the missing phone is the reason for the refusal. The blank query in the next line
		// still accepts it.
		QVERIFY(!env.b->contactMatches(env.b->contacts()->item(5), QStringLiteral("zo")));
		QVERIFY(env.b->contactMatches(env.b->contacts()->item(5), QStringLiteral("  ")));
	}

	/* Books large enough that their events go through the reused copy
	   buffers: each event shows its own rows, whether it is larger or
	   smaller than the one before, or queued behind another. */
	void largeBooksShowEachEventWhole()
	{
		start();
		// The sizes go down, up and down again, so a larger event is followed by a smaller one and
		// the other way round; both could show leftovers of the event before.
		const struct {
			int n;
			const char *tag;
		} steps[] = {{1500, "a"}, {900, "b"}, {2600, "c"}, {1200, "d"}};
		for (const auto &st : steps) {
			const QByteArray ev = bookEvent(st.n, st.tag);
			// Guards the test itself: an event of 65536 bytes or less might not take the path that
			// is meant here.
			QVERIFY(ev.size() > (1 << 16));
			emitAndSettle(ev);
			// A leftover tail would change the count or spoil the JSON. The last row is then read
			// by its id, a1499 in the first round, to see that the end arrived intact.
			QCOMPARE(env.b->contacts()->rows().size(), st.n);
			const QString last = QStringLiteral("%1%2").arg(QLatin1String(st.tag)).arg(st.n - 1);
			QCOMPARE(env.b->contacts()->objectById(last).value(QStringLiteral("name")).toString(),
				 QStringLiteral("Person %1 %2").arg(QLatin1String(st.tag)).arg(st.n - 1));
		}
		/* two in flight at once: the later one is what stays */
		fakecore::emitRaw(bookEvent(3000, "e"));
		// Emitted before the first one is handled, so the data of both must exist side by side.
		fakecore::emitRaw(bookEvent(700, "f"));
		settleBridge();
		QCOMPARE(env.b->contacts()->rows().size(), 700);
		// Row e0 belongs to the first of the two events; finding it would mean that the lists had
		// been mixed.
		QVERIFY(env.b->contacts()->objectById(QStringLiteral("e0")).isEmpty());
		QCOMPARE(env.b->contacts()->objectById(QStringLiteral("f699")).value(QStringLiteral("name")).toString(),
			 QStringLiteral("Person f 699"));
	}

	void searchLimitsAndMatchedNumber()
	{
		start();
		emitAndSettle(kContacts);
		// Four contacts with a phone have a word beginning with "e" once accents are folded (c2,
		// c6, c1 and c5), so the limit does cut. The favourite keeps its place at the front.
		QVariantList hits = env.b->searchContacts(QStringLiteral("e"), 3);
		QCOMPARE(hits.size(), 3);
		QCOMPARE(hits.first().toMap().value(QStringLiteral("id")).toString(), QStringLiteral("c2"));
		/* Digits: every row holding them, each with the number it matched through. */
		hits = env.b->searchContacts(QStringLiteral("5557"), 0);
		// A limit of 0 means no limit. The digits occur in 4385557777 alone, whose punctuation is
		// skipped.
		QCOMPARE(hits.size(), 1);
		QCOMPARE(hits.first().toMap().value(QStringLiteral("number")).toString(), QStringLiteral("438 555 7777"));
		hits = env.b->searchContacts(QStringLiteral("514555010"), 0);
		QStringList numbers;
		for (const QVariant &h : hits)
			numbers << h.toMap().value(QStringLiteral("number")).toString();
		// The rows keep the list's order: c2, c1, c5, c3. c1 shows its first phone because the
		// digits matched there, although the second is its primary one.
		QCOMPARE(numbers, QStringList({"+1 514 555 0102", "514-555-0101", "5145550105", "5145550103"}));
		// An empty search gives the whole list, with c4 in it although it has no phone.
		QCOMPARE(env.b->searchContacts(QString()).size(), 6);
	}

	void directoryRowFirstHidesContact()
	{
		start();
		QSignalSpy dir(env.b.get(), &CoreBridge::directoryChanged);
		emitAndSettle(kContacts);
		// Both entries share a number with a contact: 204 with c6 and 5145550103 with c3. One
		// number leads to one row, the first in sorted order.
		emitAndSettle(R"({"ev":"directory.changed","name":"Acme Inc.","entries":[{"name":"Alice Front","number":"204"},{"name":"Accueil","number":"5145550103"}]})");
		QCOMPARE(dir.size(), 1);
		QCOMPARE(env.b->directoryName(), QStringLiteral("Acme Inc."));
		/* "Accueil" sorts before "John Smith": the index and contactFor follow it. */
		QVERIFY(env.b->contactFor(QStringLiteral("514-555-0103")).isEmpty());
		// contactFor() is empty because the first row for the number is not a contact; person()
		// still describes that row, but without a "contact" key.
		QVariantMap p = env.b->person(QStringLiteral("514-555-0103"));
		QCOMPARE(p.value(QStringLiteral("name")).toString(), QStringLiteral("Accueil"));
		QCOMPARE(p.value(QStringLiteral("source")).toString(), QStringLiteral("directory"));
		QVERIFY(!p.contains(QStringLiteral("contact")));
		// The scheme and the host are taken off before the lookup.
		QCOMPARE(env.b->displayFor(QStringLiteral("sip:5145550103@x"), QString()), QStringLiteral("Accueil"));
		/* "Alice Front" sorts before "elise Lower" too. */
		QCOMPARE(env.b->person(QStringLiteral("204")).value(QStringLiteral("source")).toString(), QStringLiteral("directory"));

		// An event without a name and entries clears the directory. The rows go with it, and c3 is
		// found by its number again.
		emitAndSettle(R"({"ev":"directory.changed"})");
		QCOMPARE(dir.size(), 2);
		QCOMPARE(env.b->directoryName(), QString());
		QCOMPARE(env.b->contacts()->count(), 6);
		QCOMPARE(env.b->contactFor(QStringLiteral("514-555-0103")).value(QStringLiteral("id")).toString(), QStringLiteral("c3"));
	}

	void directoryNumbersInShownOrder()
	{
		start();
		emitAndSettle(kContacts);
		/* No directory: nothing, however many contacts have numbers. */
		QCOMPARE(env.b->directoryNumbers(6), QVariantList());
		emitAndSettle(R"({"ev":"directory.changed","name":"Acme Inc.","entries":[
			{"name":"Zed Desk","number":"209"},{"name":"Reception","number":""},
			{"name":"Alice Front","number":"204"},{"name":"Bob Back","number":"205"}]})");
		// Joins name and number into one text per entry, so a comparison covers the values, the
		// order and the count at once.
		const auto names = [this](int max) {
			QStringList out;
			for (const QVariant &v : env.b->directoryNumbers(max)) {
				const QVariantMap m = v.toMap();
				out << m.value(QStringLiteral("name")).toString() + QLatin1Char('=') +
						m.value(QStringLiteral("number")).toString();
			}
			return out;
		};
		/* Directory rows with a number only, as the list sorts them, at most max. */
		QCOMPARE(names(6), QStringList({"Alice Front=204", "Bob Back=205", "Zed Desk=209"}));
		QCOMPARE(names(2), QStringList({"Alice Front=204", "Bob Back=205"}));
		// Here 0 gives nothing, while searchContacts() takes 0 as no limit.
		QCOMPARE(names(0), QStringList());
	}

	void personOfLocalContact()
	{
		start();
		emitAndSettle(kContacts);
		QVariantMap p = env.b->person(QStringLiteral("438.555.7777"));
		// The number comes back as it was asked, not in the contact's spelling with blanks.
		QCOMPARE(p.value(QStringLiteral("number")).toString(), QStringLiteral("438.555.7777"));
		QCOMPARE(p.value(QStringLiteral("name")).toString(), QStringLiteral("Élise Tremblay"));
		QCOMPARE(p.value(QStringLiteral("contact")).toMap().value(QStringLiteral("id")).toString(), QStringLiteral("c1"));
		QCOMPARE(p.value(QStringLiteral("calls")).toList().size(), 0);
		QVERIFY(p.contains(QStringLiteral("texts")));

		// Nothing is left to look up in these texts, so the result has three keys and neither
		// "calls" nor "texts". keys() is sorted, which fixes the order in the comparison.
		for (const char *text : {"", "  ", "sip:"}) {
			p = env.b->person(QLatin1String(text));
			QCOMPARE(p.keys(), QStringList({"name", "number", "source"}));
		}
	}

	void personKnownByASipName()
	{
		start();
		emitAndSettle(kContacts);
		// Refused calls put rows into the local history. The first two peers differ in case alone
		// and have the same time, yet they must stay two calls.
		for (const char *peer : {"sip:bob@pbx.example", "sip:Bob@pbx.example", "sip:bobby@pbx.example",
					 "sip:5145550101@pbx.example"})
			fakecore::emitRaw(QStringLiteral(R"({"ev":"call.dnd","account":"a","peer":"%1","peer_name":"","at":1700000000})")
						  .arg(QLatin1String(peer))
						  .toUtf8());
		settleBridge();
		// Case, blanks and the host are ignored, so each spelling finds the same two calls.
		for (const char *asked : {"bob", "sip:bob@other.example", " BOB "}) {
			const QVariantMap p = env.b->person(QLatin1String(asked));
			QCOMPARE(p.value(QStringLiteral("calls")).toList().size(), 2);
			QCOMPARE(p.value(QStringLiteral("source")).toString(), QString());
			QVERIFY(p.contains(QStringLiteral("texts")));
		}
		/* A name never matches a number's row, nor a number a name's. */
		QCOMPARE(env.b->person(QStringLiteral("bobby")).value(QStringLiteral("calls")).toList().size(), 1);
		// One of the four peers has this number, and the calls known by name are not added to it.
		QCOMPARE(env.b->person(QStringLiteral("514-555-0101")).value(QStringLiteral("calls")).toList().size(), 1);
		QCOMPARE(env.b->person(QStringLiteral("514-555-0101")).value(QStringLiteral("name")).toString(),
			 QStringLiteral("Élise Tremblay"));
	}

	void personCapsCallsAtThirty()
	{
		start();
		/* 35 refused calls of one number: local rows of the history. */
		for (int i = 0; i < 35; i++) {
			fakecore::emitRaw(QStringLiteral(R"({"ev":"call.dnd","account":"a","peer":"sip:5145550999@x","peer_name":"%1","at":%2})")
						  .arg(i != 10 ? QStringLiteral("5145550999") : QStringLiteral("Bob Early"))
						  .arg(1700000000 + i)
						  .toUtf8());
		}
		settleBridge();
		const QVariantMap p = env.b->person(QStringLiteral("+1 514-555-0999"));
		// The rows run from i = 0 to 34 and the newest thirty from 5 to 34. The one row with a
		// real caller name, i = 10, is among them and can still give the person a name.
		QCOMPARE(p.value(QStringLiteral("calls")).toList().size(), 30);
		/* The newest row is first; a number-like caller name is never taken. */
		QCOMPARE(p.value(QStringLiteral("name")).toString(), QStringLiteral("Bob Early"));
		QCOMPARE(p.value(QStringLiteral("source")).toString(), QString());
		// The same number without the country digit finds the same calls; the newest has the time
		// 1700000000 + 34.
		const QVariantMap older = env.b->person(QStringLiteral("5145550999"));
		QCOMPARE(older.value(QStringLiteral("calls")).toList().first().toMap().value(QStringLiteral("started")).toLongLong(),
			 1700000034LL);
	}

	void editsGoToTheCore()
	{
		start();
		emitAndSettle(kContacts);
		emitAndSettle(R"({"ev":"directory.changed","name":"D","entries":[{"name":"Desk","number":"300"}]})");
		// Both scripted failures must be in place before the calls below, to show how a refusal is
		// reported.
		fakecore::script(QStringLiteral("contacts.save"), fakecore::failed(QStringLiteral("read_only")));
		fakecore::script(QStringLiteral("contacts.watch"), fakecore::failed(QStringLiteral("not_found")));
		const int from = int(fakecore::commands().size());
		QSignalSpy saved(env.b.get(), &CoreBridge::contactSaved);
		QSignalSpy notice(env.b.get(), &CoreBridge::notice);

		env.b->saveContact({{QStringLiteral("first_name"), QStringLiteral("A")}});
		env.b->setFavorite(QStringLiteral("c3"), true);
		// Neither a directory row nor an unknown id is a contact that can be changed, so these two
		// calls send nothing.
		env.b->setFavorite(QStringLiteral("dir:300"), true);
		env.b->setFavorite(QStringLiteral("nobody"), true);
		env.b->deleteContact(QStringLiteral("c4"));
		env.b->watchContact(QStringLiteral("c1"), QString(), true);
		env.b->watchContact(QStringLiteral("c1"), QStringLiteral("p2"), false);
		settleBridge();

		// Two saves fail, but contactSaved is emitted for saveContact() alone and not for the
		// favourite.
		QCOMPARE(saved.size(), 1);
		QCOMPARE(saved.first().at(0).toBool(), false);
		QCOMPARE(saved.first().at(1).toString(), QStringLiteral("read_only"));
		const QList<QJsonObject> saves = sentNamed(QStringLiteral("contacts.save"), from);
		QCOMPARE(saves.size(), 2);
		// No book was given, and the bridge adds none.
		QVERIFY(!saves[0].value(QStringLiteral("contact")).toObject().contains(QStringLiteral("book")));
		const QJsonObject fav = saves[1].value(QStringLiteral("contact")).toObject();
		QCOMPARE(fav.value(QStringLiteral("id")).toString(), QStringLiteral("c3"));
		QCOMPARE(fav.value(QStringLiteral("favorite")).toBool(), true);
		// The change of the favourite goes out with the id and the flag but without the name.
		QVERIFY(!fav.contains(QStringLiteral("name")));
		QCOMPARE(sentNamed(QStringLiteral("contacts.delete"), from).first().value(QStringLiteral("contact_id")).toString(),
			 QStringLiteral("c4"));
		const QList<QJsonObject> watches = sentNamed(QStringLiteral("contacts.watch"), from);
		QCOMPARE(watches.size(), 2);
		// An empty phone id is left out of the command instead of being sent as an empty text.
		QVERIFY(!watches[0].contains(QStringLiteral("phone_id")));
		QCOMPARE(watches[1].value(QStringLiteral("phone_id")).toString(), QStringLiteral("p2"));
		QCOMPARE(watches[1].value(QStringLiteral("watch")).toBool(), false);
		// The two failed watches give one notice each. The refused save is reported through
		// contactSaved instead.
		QCOMPARE(notice.size(), 2);
		QCOMPARE(notice.first().first().toString(), QStringLiteral("The busy lamp couldn't be changed (not_found)."));
	}

	void legacyImport_data()
	{
		QTest::addColumn<bool>("accepted");
		QTest::newRow("accepted") << true;
		QTest::newRow("refused") << false;
	}
	void legacyImport()
	{
		QFETCH(bool, accepted);
		const QString dir = env.home->dataDir();
		// The bridge has not started yet, so the directory for the old file is made here.
		QDir().mkpath(dir);
		const QString legacy = dir + QStringLiteral("/contacts.json");
		const QString moved = dir + QStringLiteral("/contacts.imported.json");
		QFile f(legacy);
		QVERIFY(f.open(QIODevice::WriteOnly));
		// Two of the five entries have a number and are kept. An entry without one, one with an
		// empty one and the bare 3 are left out.
		f.write(R"([{"name":"Ann","number":"5145550100"},{"name":7,"number":"204"},{"name":"No number"},{"number":""},3])");
		f.close();
		QFile old(moved);
		// A file from an earlier import is in the way. QFile::rename() does not replace an
		// existing file, so moving the old one needs this out of the way first.
		QVERIFY(old.open(QIODevice::WriteOnly));
		old.write("stale");
		old.close();

		fakecore::script(QStringLiteral("contacts.import"),
				 accepted ? fakecore::ok() : fakecore::failed(QStringLiteral("invalid")));
		fakecore::script(QStringLiteral("contacts.list"),
				 fakecore::ok(obj(R"({"contacts":[{"id":"x","name":"Ann","phones":[{"number":"5145550100"}]}]})")));
		// Undoes the setting from init(). Both replies are scripted before start(), because the
		// commands go out while the bridge starts.
		fakecore::setAnnounceReady(true);
		start();
		const QStringList names = fakecore::commandNames();
		QVERIFY(names.indexOf(QStringLiteral("contacts.import")) >= 0);
		// The import has to come first, or the list that is fetched would lack the contacts just
		// handed over.
		QVERIFY(names.indexOf(QStringLiteral("contacts.import")) < names.indexOf(QStringLiteral("contacts.list")));
		const QJsonArray list = sentNamed(QStringLiteral("contacts.import")).first().value(QStringLiteral("contacts")).toArray();
		QCOMPARE(list.size(), 2);
		QCOMPARE(list[0].toObject(), obj(R"({"name":"Ann","number":"5145550100"})"));
		// The name that is a number is passed on as a number; toInt() would give 0 for a text.
		QCOMPARE(list[1].toObject().value(QStringLiteral("name")).toInt(), 7);
		// After a refusal the old file stays in place, so its contacts are not lost.
		QCOMPARE(QFile::exists(legacy), !accepted);
		QFile m(moved);
		QVERIFY(m.open(QIODevice::ReadOnly));
		// Once accepted, the moved file replaces the stale one; after a refusal the stale text is
		// still there.
		QCOMPARE(m.readAll().startsWith("stale"), !accepted);
		// The list is fetched in both cases, so a refused import does not leave the bridge without
		// contacts.
		QCOMPARE(env.b->contacts()->count(), 1);
	}

	void noLegacyFileNoImport()
	{
		fakecore::setAnnounceReady(true);
		start();
		QVERIFY(sentNamed(QStringLiteral("contacts.import")).isEmpty());
		// With no old file the start goes straight to the list and asks for it once.
		QCOMPARE(sentNamed(QStringLiteral("contacts.list")).size(), 1);
	}

	void unreadableLegacyMovesAsideAfterEmptyImport()
	{
		const QString dir = env.home->dataDir();
		QDir().mkpath(dir);
		QFile f(dir + QStringLiteral("/contacts.json"));
		QVERIFY(f.open(QIODevice::WriteOnly));
		f.write("{not json");
		f.close();
		fakecore::setAnnounceReady(true);
		start();
		// Broken JSON is treated as a list with no contacts, and the import command is still sent.
		QCOMPARE(sentNamed(QStringLiteral("contacts.import")).first().value(QStringLiteral("contacts")).toArray().size(), 0);
		// The file is moved aside rather than deleted, so its text is kept and the next start does
		// not find it again.
		QVERIFY(!QFile::exists(dir + QStringLiteral("/contacts.json")));
		QVERIFY(QFile::exists(dir + QStringLiteral("/contacts.imported.json")));
	}
};

// Starts the test class; the moc output included below it supplies the meta-object through which
// Qt Test finds the private slots.
QTTESTS_MAIN(TstCoreBridgeContacts)
#include "tst_corebridge_contacts.moc"
