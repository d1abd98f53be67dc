/**
 * @file places_test.cpp  Place labels in the core's own thread model: the
 * lookup digits of numbers, the index's keys (the longest wins, bad keys
 * skipped), matching in stored key files, labels in fr and en, the cache
 * of 48 files, and key files or commands the provider or caller got wrong
 *
 * Provisioning is not active here: a key file that is not stored cannot be
 * fetched, so its numbers have no label.
 */
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <string>
#include "module_fixture.h"
#include "places/places.h"
#include "places/places_int.h"


TEST(PlacesNumber, Table)
{
	static const struct {
		const char *in;
		const char *out;   /* NULL: no place */
	} cases[] = {
		{"5145551234", "15145551234"},
		{"(514) 555-1234", "15145551234"},
		{"95145551234", "15145551234"},        /* dialled with a 9 */
		{"90145551234", "90145551234"},        /* 9 then 0: kept */
		{"91145551234", "91145551234"},
		{"15145551234", "15145551234"},
		{"44145551234", "44145551234"},        /* 11 digits, 2-8 */
		{"sip:5145551234@host;user=phone", "15145551234"},
		{"sips:5145551234@host", "15145551234"},
		{"tel:+33142685300", "33142685300"},
		{"+33 1 42 68 53 00", "33142685300"},
		{"011 33 1 42 68 53 00", "33142685300"},
		{"+123", "123"},
		{"+12", NULL},
		{"+1234567890123456", NULL},            /* 16 digits */
		{"0113", NULL},                          /* 011 and one digit */
		{"331426853001", "331426853001"},        /* 12 digits */
		{"033142685300", NULL},                  /* leading 0 */
		{"1145551234", NULL},                    /* 10 digits, from 1 */
		{"0145551234", NULL},
		{"5551234", NULL},                       /* 7-digit local */
		{"514555123x", NULL},                    /* a letter */
		{"sip:bob@host", NULL},
		{"1234567890123456", NULL},
		{"\xd9\xa5\xd9\xa1\xd9\xa4", NULL},      /* non-ASCII digits */
		{"", NULL},
	};
	char buf[PLACES_DIGITS_MAX + 2];

	for (const auto &c : cases) {
		const bool ok = places_number(buf, sizeof(buf), c.in);

		EXPECT_EQ(c.out != NULL, ok) << c.in;
		if (ok && c.out) {
			EXPECT_STREQ(c.out, buf) << c.in;
		}
	}
	EXPECT_FALSE(places_number(buf, sizeof(buf), NULL));
}


static const char INDEX[] =
	"{\"version\":\"v1\",\"keys\":[\"1\",\"1514\",\"33\",\"../x\",\"1/2\","
	"\"\",5,\"49\",\"4412345678\"],\"countries\":{"
	"\"FR\":{\"fr\":\"France\",\"en\":\"France\"},"
	"\"DE\":{\"fr\":\"Allemagne\",\"en\":\"Germany\"},"
	"\"CA\":\"Canada\",\"XX\":{\"de\":\"Nirgendwo\"}}}";


class Places : public StoreModuleTest {
protected:
	void close_module() override { places_close(); }

	void SetUp() override
	{
		StoreModuleTest::SetUp();
		ASSERT_EQ(0, mkdir(dir.file("places").c_str(), 0700));
	}

	void key_file(const std::string &key, const std::string &body)
	{
		write_text(dir.file("places/" + key + ".json"), body);
	}

	void start(const std::string &index = INDEX)
	{
		write_text(dir.file("places/index.json"), index);
		ASSERT_EQ(0, places_init());
	}

	std::string label(const char *number, int want = 0)
	{
		struct PlaceLabel pl;

		EXPECT_EQ(want, places_lookup(number, &pl)) << number;
		return pl.label;
	}
};


TEST_F(Places, KeysLabelsAndLanguages)
{
	key_file("1", "{\"version\":\"v1\",\"prefixes\":{\"1212\":0,"
		 "\"1514\":1,\"1613\":2},\"places\":[[\"New York\",\"US\"],"
		 "[\"Wrong key\",\"CA\"],[{\"fr\":\"Ottawa\"},\"ca\"]]}");
	key_file("1514", "{\"version\":\"v1\",\"prefixes\":{\"1514\":0,"
		 "\"1514555\":1},\"places\":[[{\"fr\":\"Montréal\","
		 "\"en\":\"Montreal\"},\"CA\"],[\"Centre\",\"CA\"]]}");
	key_file("33", "{\"version\":\"v1\",\"prefixes\":{\"331\":0,"
		 "\"334\":1,\"335\":2,\"336\":3,\"337\":4},\"places\":["
		 "[\"Paris\",\"FR\"],[{\"fr\":\"Lyon\",\"en\":\"Lyons\"},\"FR\"],"
		 "[\"\",\"DE\"],[\"Somewhere\",\"XX\"],[\"\",\"\"]]}");
	ASSERT_EQ(0, core_set_language("en"));
	start();

	/* bad keys are skipped; only the first 7 digits of a key count */
	EXPECT_EQ((std::vector<std::string>{"1", "1514", "33", "49",
					    "4412345"}), pls.keys);

	EXPECT_EQ("Montreal", label("5149870000"));      /* 1514 over 1 */
	EXPECT_EQ("Montreal", label("95149870000"));
	EXPECT_EQ("Centre", label("sip:5145551234@h"));  /* longest prefix */
	EXPECT_EQ("New York", label("2125550100"));
	label("6135550100", ENOENT);                    /* no "en" text */
	EXPECT_EQ("Paris, France", label("+33 1 42 68 53 00"));
	EXPECT_EQ("Lyons, France", label("+33 4 72 00 00 00"));
	EXPECT_EQ("Germany", label("+33 5 00 00 00 00"));  /* no place */
	EXPECT_EQ("Somewhere", label("+33 6 00 00 00 00")); /* no name */
	label("+33 7 00 00 00 00", ENOENT);                /* nothing */
	label("+33 8 00 00 00 00", ENOENT);                /* no prefix */
	label("5551234", ENOENT);
	label("514555123x", ENOENT);
	label("+49 30 1234567", ENOENT);   /* no file, cannot be fetched */
	label("+7 495 000 00 00", ENOENT);              /* no key */

	ASSERT_EQ(0, core_set_language("fr-CA"));
	EXPECT_EQ("Ottawa", label("6135550100"));
	EXPECT_EQ("Montréal", label("5149870000"));
	EXPECT_EQ("Lyon, France", label("+33 4 72 00 00 00"));
	EXPECT_EQ("Allemagne", label("+33 5 00 00 00 00"));

	struct PlaceLabel pl;
	ASSERT_EQ(0, places_lookup("+33 4 72 00 00 00", &pl));
	EXPECT_EQ("FR", pl.country);
	EXPECT_EQ("Lyon", pl.place);
	ASSERT_EQ(0, places_lookup("6135550100", &pl));
	EXPECT_EQ("ca", pl.country);
	(void)core_set_language("en");
}


TEST_F(Places, BadKeyFilesNeverCrash)
{
	key_file("1", "{\"version\":\"v1\",\"prefixes\":{\"1200\":99,"
		 "\"1201\":-1,\"1202\":0,\"1203\":\"1\",\"1204\":1,"
		 "\"1205\":2,\"1206\":3},\"places\":[\"flat\",[],[5,6],"
		 "[\"Ok\",7]]}");
	key_file("33", "{\"version\":\"v1\",\"prefixes\":[\"331\"],"
		 "\"places\":[[\"Paris\",\"FR\"]]}");
	key_file("1514", "{\"version\":\"v0\",\"prefixes\":{\"1514\":0},"
		 "\"places\":[[\"Old\",\"CA\"]]}");
	start();

	for (const char *n : {"2005550100", "2015550100", "2025550100",
			      "2035550100", "2045550100", "2055550100",
			      "+33 1 00 00 00 00"})
		label(n, ENOENT);
	EXPECT_EQ("Ok", label("2065550100"));

	/* a stored file of another version is not used */
	label("5145550000", ENOENT);

	/* "places.lookup": numbers must be an array; odd texts are looked
	   up without harm */
	EXPECT_NE(std::string::npos,
		  run("{\"id\":1,\"cmd\":\"places.lookup\",\"numbers\":"
		      "\"2065550100\"}").find("\"error\":\"invalid\""));
	EXPECT_NE(std::string::npos,
		  run("{\"id\":2,\"cmd\":\"places.lookup\"}")
		  .find("\"error\":\"invalid\""));
	EXPECT_NE(std::string::npos,
		  run("{\"id\":3,\"cmd\":\"places.lookup\",\"numbers\":"
		      "[\"206\\u00005550100\"]}").find("\"ok\":false"));
	const std::string r = run("{\"id\":4,\"cmd\":\"places.lookup\","
				  "\"numbers\":[\"2065550100\",\"2065550100\","
				  "\"\\u0662\\u0660\\u0666\",\"\u0662\u0660\","
				  "5,null,{},[]]}");
	EXPECT_NE(std::string::npos, r.find("\"ok\":true")) << r;
	EXPECT_NE(std::string::npos,
		  r.find("\"places\":{\"2065550100\":{\"label\":\"Ok\","
			 "\"country\":\"\",\"place\":\"Ok\"}},\"pending\":0"))
		<< r;
}


TEST_F(Places, FortyNinthKeyFileEmptiesTheCache)
{
	std::string index = "{\"version\":\"v2\",\"keys\":[";

	for (int k = 200; k < 249; k++) {
		const std::string key = std::to_string(k);

		index += (k > 200 ? ",\"" : "\"") + key + "\"";
		key_file(key, "{\"version\":\"v2\",\"prefixes\":{\"" + key +
			 "\":0},\"places\":[[\"P" + key + "\",\"\"]]}");
	}
	start(index + "]}");

	for (int k = 200; k < 248; k++) {
		const std::string n = "+" + std::to_string(k) + "1234";

		EXPECT_EQ("P" + std::to_string(k), label(n.c_str()));
	}
	EXPECT_EQ(48u, pls.cache.size());
	EXPECT_EQ("P248", label("+2481234"));
	EXPECT_EQ(1u, pls.cache.size());
	EXPECT_EQ("P200", label("+2001234"));   /* read again from its file */
	EXPECT_EQ(2u, pls.cache.size());
}


TEST_F(Places, IndexWithoutKeysIsNotHeld)
{
	start("{\"version\":\"v1\",\"keys\":{\"1\":\"x\"}}");
	EXPECT_EQ(nullptr, pls.index);
	label("5145550000", ENOENT);
}
