/*
 * Generates an invented music catalogue and feeds it record by record to a SampleSink. Countries
 * go first, then artists, then each compilation followed by its rows, and last the deletions and
 * rewrites that leave traces of use in the tables. All chance comes from one Random seeded with
 * size.seed, so equal sizes and seed repeat the same sequence, and a draw added, removed or moved
 * changes what follows it. Artists are known by slot number, from which bandKeyFor computes the
 * key, so rows can name them without a list of artists in memory.
 */
#include "sample/SampleData.h"

#include "store/Collation.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace sample
{

namespace
{

using Words = std::vector<std::string_view>;

// splitmix64: small, fast and the same on every platform, unlike the standard distributions.
class Random
{
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next()
    {
        // The state only steps by an odd constant, so it passes through all 2^64 values before
        // repeating; the mixing below works on a copy.
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1. For n = 0 it returns 0 without drawing, so the state does not move.
    std::uint64_t below(std::uint64_t n) { return n ? next() % n : 0; }
    // The top 53 bits scaled by 2^-53, which a double holds exactly: the result can be 0 but never
    // 1.
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    bool chance(double p) { return unit() < p; }
    // The list must not be empty, since below(0) would still give index 0.
    std::string_view pick(const Words& words) { return words[below(words.size())]; }

private:
    std::uint64_t m_state;
};

// One language area's names and the country codes its artists come from. Repeated codes weight the
// pick: "UK" fills three of the eight places in the first culture. Every code must also be a key
// in Countries.
struct Culture {
    Words first;
    Words last;
    Words countries;
};

// Callers pass a culture around as its index in this list, and compilationNotes takes first names
// from entry 0, so the order matters. The views point at string literals and stay valid for the
// whole run.
const std::vector<Culture>& cultures()
{
    static const std::vector<Culture> all = {
        {{"James", "Sarah", "Tom",   "Emma",  "Billy", "Kate",   "Jack", "Lucy",
          "Paul",  "Ruth",  "Steve", "Helen", "Danny", "Claire", "Mark", "Jane",
          "Ray",   "Beth",  "Neil",  "Amy",   "Roger", "Tina",   "Gary", "Holly"},
         {"Walker", "Bennett", "Hughes", "Carter", "Fletcher", "Marsh", "Holloway", "Pike",
          "Turner", "Shaw",    "Bloom",  "Hart",   "Cole",     "Lane",  "Fox",      "Parker",
          "Reed",   "Stone",   "Webb",   "Wells",  "Barlow",   "Cross", "Ellis",    "Finch"},
         {"UK", "UK", "UK", "US", "US", "CA", "AU", "NZ"}},
        {{"Sinéad", "Seán", "Aoife", "Niamh", "Ciarán", "Róisín", "Declan", "Siobhán", "Eoin",
          "Máire", "Pádraig", "Orla", "Colm", "Bríd", "Dónal", "Fionn", "Gráinne", "Liam"},
         {"O'Connor", "O'Brien", "O'Neill", "O'Sullivan", "McCarthy", "Ó Súilleabháin", "O'Hara",
          "D'Arcy", "Gallagher", "Kavanagh", "Byrne", "Keane", "Lynch", "Moloney", "O'Donnell",
          "Quinn", "Mac Giolla", "Ní Bhraonáin"},
         {"IE", "IE", "IE", "UK"}},
        {{"José", "María", "Begoña", "Íñigo", "Nuria", "Ángel", "Lucía", "Ramón", "Inés", "Jesús",
          "Martín", "Sofía", "Joaquín", "Rocío", "Raúl", "Alba", "Andrés", "Mónica"},
         {"Muñoz", "Núñez", "Peña", "Ibáñez", "García", "Hernández", "Gómez", "Sánchez", "Martínez",
          "López", "Rodríguez", "Pérez", "Ortiz", "Castaño", "Beltrán", "Cañizares", "Quiñones",
          "Valdés"},
         {"ES", "ES", "MX", "AR", "CU"}},
        {{"François", "Amélie", "Hélène", "Jérôme", "Zoé", "Céline", "Benoît", "Gaëlle", "Loïc",
          "Élodie", "Théo", "Noémie", "René", "Anaïs", "Cédric", "Clémence", "Raphaël",
          "Sébastien"},
         {"Lefèvre", "Dubois", "Béranger", "Moreau", "Girard", "Rousseau", "Lemaître", "Mercier",
          "Fournier", "Chevalier", "Dupré", "Bonnaire", "Leclerc", "Garçon", "Lambert", "Faure",
          "Roux", "Perrin"},
         {"FR", "FR", "BE", "CH", "CA", "CI"}},
        {{"Jürgen", "Günter", "Jörg", "Käthe", "Uwe", "Sören", "Dörte", "Klaus", "Heike", "Ulrike",
          "Matthias", "Ute", "Rüdiger", "Anke", "Sönke", "Lutz", "Grete", "Bärbel"},
         {"Müller", "Schröder", "Weiß", "Köhler", "Groß", "Fuchs", "Schäfer", "Krüger", "Hoffmann",
          "Böhm", "Brück", "Wagner", "Becker", "Vogel", "Zöllner", "Straßer", "Hübner", "Jäger"},
         {"DE", "DE", "AT", "CH"}},
        {{"Søren", "Bjørn", "Åsa", "Kåre", "Ingrid", "Sigrid", "Lærke", "Jørgen", "Frøydis",
          "Þórunn", "Guðrún", "Magnús", "Kristín", "Mette", "Ørjan", "Tove", "Annika", "Håkon"},
         {"Sørensen", "Kjær", "Nørgaard", "Løvland", "Østergaard", "Bjørnstad", "Lindqvist",
          "Åkesson", "Håkansson", "Ström", "Sigurðsson", "Jónsdóttir", "Halvorsen", "Dahl", "Berg",
          "Lund", "Nyström", "Engström"},
         {"DK", "NO", "SE", "IS", "FI"}},
        {{"João", "Conceição", "Sebastião", "Estêvão", "Lúcia", "Inês", "Gonçalo", "Tânia", "Luís",
          "Vinícius", "Marília", "Paulo", "Beatriz", "Rui", "Joana", "Tiago", "Leonor", "Fábio"},
         {"Gonçalves", "Magalhães", "Araújo", "Simões", "Guimarães", "Brandão", "Falcão",
          "Assunção", "Ribeiro", "Carvalho", "Pereira", "Monteiro", "Lobo", "Gusmão", "Antunes",
          "Sá", "Vieira", "Tavares"},
         {"PT", "PT", "BR", "BR"}},
        {{"Živa", "Šime", "Žana", "Maša", "Tomaž", "Boštjan", "Matjaž", "Nataša", "Saša", "Uroš",
          "Gašper", "Špela", "Jože", "Darja", "Nejc", "Tjaša"},
         {"Novak", "Horvat", "Kralj", "Zupan", "Košir", "Žagar", "Vidmar", "Golob", "Turk",
          "Rožman", "Šuštar", "Mlakar", "Zorko", "Hribar", "Jerman", "Petek"},
         {"SI", "SI", "HR"}},
    };
    return all;
}

// Fifty words here and fifty plural nouns allow 2,500 names of the form "The Blue Foxes", which is
// why a large catalogue needs the fallbacks in ArtistNames::next.
const Words& adjectives()
{
    static const Words w = {
        "Blue",    "Velvet",  "Electric", "Silver", "Midnight", "Golden", "Crimson", "Broken",
        "Happy",   "Lonely",  "Wild",     "Neon",   "Paper",    "Cosmic", "Sonic",   "Northern",
        "Rusty",   "Lazy",    "Little",   "Big",    "Crystal",  "Hollow", "Burning", "Silent",
        "Frozen",  "Purple",  "Black",    "White",  "Young",    "Secret", "Dirty",   "Sweet",
        "Brave",   "Strange", "Lucky",    "Stone",  "Iron",     "Atomic", "Magic",   "Urban",
        "Scarlet", "Gentle",  "Savage",   "Mellow", "Holy",     "Jolly",  "Rebel",   "Solar",
        "Lunar",   "Tender"};
    return w;
}

const Words& pluralNouns()
{
    static const Words w = {"Foxes",    "Arrows",  "Lovers",    "Rangers",  "Kings",     "Angels",
                            "Shadows",  "Pilots",  "Wolves",    "Sparrows", "Drifters",  "Dreamers",
                            "Machines", "Hearts",  "Riders",    "Saints",   "Strangers", "Tigers",
                            "Ravens",   "Monkeys", "Ghosts",    "Sailors",  "Rockets",   "Echoes",
                            "Crows",    "Bandits", "Robots",    "Dolphins", "Planets",   "Seagulls",
                            "Cowboys",  "Pirates", "Doves",     "Hornets",  "Magnets",   "Shakers",
                            "Twisters", "Comets",  "Crickets",  "Jets",     "Lanterns",  "Orchids",
                            "Rivals",   "Vandals", "Wanderers", "Hounds",   "Giants",    "Sirens",
                            "Owls",     "Soldiers"};
    return w;
}

const Words& nouns()
{
    static const Words w = {"Moon",     "River",    "Garden", "Engine",  "Mirror", "Harbour",
                            "Thunder",  "Station",  "Circus", "Canyon",  "Island", "Paradise",
                            "Factory",  "Horizon",  "Avenue", "Kitchen", "Jungle", "Ocean",
                            "Valley",   "Carnival", "Empire", "Highway", "Lagoon", "Meadow",
                            "Mountain", "Parade",   "Planet", "Rain",    "Sugar",  "Temple"};
    return w;
}

const Words& ensembles()
{
    static const Words w = {"Orchestra", "Trio",         "Quartet",    "Band",    "Brothers",
                            "Sisters",   "Collective",   "Experience", "Project", "Ensemble",
                            "Big Band",  "Sound System", "Singers",    "Combo",   "All Stars"};
    return w;
}

const Words& cities()
{
    static const Words w = {"Dublin",   "Cork",      "Göteborg", "København", "Málaga",
                            "Montréal", "São Paulo", "Zürich",   "Reykjavík", "Manchester",
                            "Bristol",  "Ljubljana", "Köln",     "Nîmes",     "Sevilla",
                            "Bergen",   "Liverpool", "Glasgow",  "Toronto",   "Porto"};
    return w;
}

const Words& labels()
{
    static const Words w = {"Moonlight", "Blue Door", "Kestrel", "Harbour",  "Big Sky",
                            "Ørsted",    "Café Noir", "Lantern", "Nightjar", "Goldcrest"};
    return w;
}

// Changes ASCII letters only. The bytes of other UTF-8 characters lie above that range and pass
// through, so the text stays valid and "É" stays "É".
std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The counterpart of lower, with the same limit to ASCII.
std::string upper(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// 64-bit FNV-1a. Reading the bytes as unsigned char gives accented names the same hash whether
// plain char is signed or not.
std::uint64_t fnv1a(std::string_view text)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

// Callers draw random words inside the braces. A braced list is evaluated left to right, so the
// draws happen in reading order with every compiler; plain function arguments would leave that
// order open.
std::string join(std::initializer_list<std::string_view> parts)
{
    std::string out;
    for (auto p : parts)
        out += p;
    return out;
}

// 64-bit hashes in one open-addressed block: a million artists' names take 16 MiB here, where
// a node per hash would take three times that beside the tables being written.
class HashSet
{
public:
    void reserve(std::size_t count)
    {
        // The capacity stays a power of two, because place masks instead of dividing, and is at
        // least twice the count. For 1,000,001 names it is 2^21 slots of 8 bytes, the 16 MiB named
        // above.
        std::size_t capacity = 16;
        while (capacity < count * 2)
            capacity *= 2;
        if (capacity > m_slots.size())
            rehash(capacity);
    }
    // Whether the hash was new.
    bool insert(std::uint64_t h)
    {
        if (h == 0) { // the mark of an empty slot stands for itself
            const bool added = !m_zero;
            m_zero = true;
            return added;
        }
        // Keeps at least half the slots empty, without which the search in place might not end. It
        // also gives an unused set its first 16 slots; with 8 of 16 in use the next call doubles
        // to 32, even if the hash proves to be known.
        if ((m_used + 1) * 2 > m_slots.size())
            rehash(std::max<std::size_t>(16, m_slots.size() * 2));
        if (!place(m_slots, h))
            return false;
        ++m_used;
        return true;
    }

private:
    // Linear probing from a start that folds higher bits of the hash into the lower ones. Nothing
    // is ever removed, so the first empty slot proves that the hash is absent. It needs a non-zero
    // hash, a power-of-two size and at least one empty slot.
    static bool place(std::vector<std::uint64_t>& slots, std::uint64_t h)
    {
        const std::size_t mask = slots.size() - 1;
        for (std::size_t i = (h ^ (h >> 29)) & mask;; i = (i + 1) & mask) {
            if (slots[i] == h)
                return false;
            if (slots[i] == 0) {
                slots[i] = h;
                return true;
            }
        }
    }
    void rehash(std::size_t capacity)
    {
        std::vector<std::uint64_t> bigger(capacity, 0);
        // Each hash is placed anew because its start depends on the mask. m_used stays right, as
        // the set of hashes does not change.
        for (const std::uint64_t h : m_slots)
            if (h != 0)
                place(bigger, h);
        m_slots.swap(bigger);
    }
    std::vector<std::uint64_t> m_slots;
    // Counts occupied slots only; a hash of 0 lives in m_zero and takes none.
    std::size_t m_used = 0;
    bool m_zero = false;
};

// Artist names, each unique regardless of letter case, as the program's name check keeps them.
class ArtistNames
{
public:
    // Draws from the caller's generator by reference, so names and all other data share one
    // sequence. Reserving first spares the set from growing while names are made.
    ArtistNames(Random& random, std::size_t count) : m_random(random) { m_taken.reserve(count); }

    // A new unique name and the culture it came from (-1: none in particular).
    std::string next(int& culture)
    {
        // candidate sets the culture anew on each attempt, so what the caller gets belongs to the
        // name returned and not to a rejected one.
        for (int attempt = 0; attempt < 4; ++attempt) {
            std::string name = candidate(culture);
            if (take(name))
                return name;
        }
        // Most word lists are used up in a large catalogue; duos still have room.
        const auto& all = cultures();
        // Each half of a duo is a full name; the first culture alone has 24 * 24 = 576 of them.
        for (int attempt = 0; attempt < 16; ++attempt) {
            culture = static_cast<int>(m_random.below(all.size()));
            std::string name = duo(all[static_cast<std::size_t>(culture)]);
            if (take(name))
                return name;
        }
        // A large catalogue outgrows the word lists; numbered names keep it unique.
        culture = -1;
        // Ends because the counter rises with every try, so no text comes twice. The longest words
        // take 23 characters before the number, which leaves it 17 of the 40 that take allows; the
        // length is therefore not checked here.
        for (;;) {
            std::string name =
                join({"The ", m_random.pick(adjectives()), " ", m_random.pick(pluralNouns()), " ",
                      std::to_string(m_counter++)});
            if (m_taken.insert(fnv1a(store::collation::foldCase(name))))
                return name;
        }
    }

private:
    // Accepts a name of at most 40 characters that is new after case folding. The length is tested
    // first, so a name that is too long does not enter the set. Two different names with equal
    // hashes count as one, which only costs another try.
    bool take(const std::string& name)
    {
        return characterCount(name) <= 40 &&
               m_taken.insert(fnv1a(store::collation::foldCase(name)));
    }

    // The second person may come from any culture; the country later follows the first one's.
    std::string duo(const Culture& c)
    {
        return join({person(c), " & ", person(cultures()[m_random.below(cultures().size())])});
    }

    std::string person(const Culture& c)
    {
        return join({m_random.pick(c.first), " ", m_random.pick(c.last)});
    }

    // Picks a name pattern by a roll of 0 to 99 against rising limits, so each share is the gap
    // between two limits: 22 to 35 gives "The Blue Foxes" to 14 in a hundred, and 92 to 99 falls
    // through to a duo. Patterns made of neutral words set the culture to -1, which makes the
    // country a free choice.
    std::string candidate(int& culture)
    {
        const auto& all = cultures();
        culture = static_cast<int>(m_random.below(all.size()));
        const Culture& c = all[static_cast<std::size_t>(culture)];
        const auto roll = m_random.below(100);
        if (roll < 22)
            return person(c);
        if (roll < 36) {
            culture = -1;
            return join({"The ", m_random.pick(adjectives()), " ", m_random.pick(pluralNouns())});
        }
        if (roll < 39) {
            culture = -1;
            return join({"The ", m_random.pick(pluralNouns())});
        }
        if (roll < 46) {
            culture = -1;
            return join({m_random.pick(adjectives()), " ", m_random.pick(nouns())});
        }
        if (roll < 58)
            return join({person(c), " & The ", m_random.pick(pluralNouns())});
        if (roll < 62)
            return join({m_random.chance(0.5) ? "The " : "", m_random.pick(c.last), " ",
                         m_random.pick(ensembles())});
        if (roll < 67)
            return join({person(c), " ", m_random.pick(ensembles())});
        if (roll < 70)
            return join({m_random.chance(0.6) ? "DJ " : "MC ", m_random.pick(c.first)});
        if (roll < 74) {
            // Names styled in lower case, so that case-blind ordering shows.
            culture = -1;
            return lower(join({m_random.chance(0.3) ? "the " : "", m_random.pick(adjectives()), " ",
                               m_random.pick(nouns())}));
        }
        if (roll < 77) {
            culture = -1;
            if (m_random.chance(0.5))
                return upper(join({m_random.pick(adjectives()), " ", m_random.pick(nouns())}));
            std::string acronym;
            // Two to four letters.
            const auto letters = 2 + m_random.below(3);
            for (std::uint64_t i = 0; i < letters; ++i)
                acronym += static_cast<char>('A' + m_random.below(26));
            return acronym;
        }
        if (roll < 81)
            return join({m_random.pick(c.first), "'s ", m_random.pick(nouns())});
        if (roll < 84) {
            culture = -1;
            return join({m_random.pick(pluralNouns()), " 'n' ", m_random.pick(pluralNouns())});
        }
        if (roll < 89) {
            culture = -1;
            return join({m_random.pick(adjectives()), " ", m_random.pick(nouns()), " ",
                         m_random.pick(ensembles())});
        }
        if (roll < 92) {
            culture = -1;
            return join({m_random.pick(nouns()), " of ", m_random.pick(pluralNouns())});
        }
        return duo(c);
    }

    Random& m_random;
    HashSet m_taken;
    // Starts at 2, so the first numbered name reads like a second band of that name, as in "The
    // Blue Foxes 2".
    std::uint64_t m_counter = 2;
};

// Half the twelve cases give no details. The culture drawn here is not the artist's own, so the
// members named may come from elsewhere.
std::string artistDetails(Random& random, const std::string& name)
{
    const Culture& c = cultures()[random.below(cultures().size())];
    switch (random.below(12)) {
    case 0:
    case 1:
        // The years run from 1960 to 2019.
        return join(
            {"Formed in ", random.pick(cities()), ", ", std::to_string(1960 + random.below(60))});
    case 2:
        // The entry window's details box is multi-line; Windows line breaks are what it stores.
        return join({"Vocals: ", random.pick(c.first), "\r\nGuitar: ", random.pick(c.first)});
    case 3:
        return join({"Signed to ", random.pick(labels()), " Records"});
    case 4:
        return join({"From ", random.pick(cities())});
    case 5: {
        // Only plain names make a believable web address.
        std::string site;
        // Spaces and punctuation are dropped, so "The Blue Foxes" becomes "thebluefoxes"; one byte
        // outside ASCII gives up the whole detail.
        for (char ch : name) {
            if (static_cast<unsigned char>(ch) >= 0x80)
                return {};
            if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9'))
                site += ch;
        }
        return site.empty() ? std::string() : join({"Official site: www.", lower(site), ".com"});
    }
    default:
        return {};
    }
}

// Artists without a culture pick evenly from the 29 rows below, so one such pick in 29 lands on
// the blank key.
struct CountryDef {
    std::string_view key;
    std::string_view name;
};

// The row with the blank key stands for "no country".
constexpr CountryDef Countries[] = {
    {"UK", "United Kingdom"}, {"US", "United States"}, {"IE", "Ireland"},
    {"", "(none)"},           {"DE", "Germany"},       {"FR", "France"},
    {"ES", "Spain"},          {"SE", "Sweden"},        {"NO", "Norway"},
    {"DK", "Denmark"},        {"IS", "Iceland"},       {"FI", "Finland"},
    {"PT", "Portugal"},       {"BR", "Brazil"},        {"MX", "México"},
    {"AR", "Argentina"},      {"CU", "Cuba"},          {"CA", "Canada"},
    {"AU", "Australia"},      {"NZ", "New Zealand"},   {"BE", "Belgium"},
    {"CH", "Switzerland"},    {"AT", "Österreich"},    {"CI", "Côte d'Ivoire"},
    {"SI", "Slovenia"},       {"HR", "Croatia"},       {"JM", "Jamaica"},
    {"CW", "Curaçao"},        {"RE", "Réunion"},
};

// generateSample takes entries 0 and 6 by index for its fixed compilations, so reordering the list
// changes their names and keys.
const Words& series()
{
    static const Words w = {"Summer Hits",          "Now Hear This!",
                            "Club Nation",          "Café Soleil",
                            "Pure Dance",           "Ultimate Chill",
                            "Late Night Grooves",   "Indie Anthems",
                            "Rock Ballads",         "Disco Fever",
                            "Northern Soul Nights", "Drive Time",
                            "Dancefloor Fillers",   "Sunset Sessions",
                            "Schlager Parade",      "Música Latina",
                            "Chansons d'Amour",     "Rave On",
                            "Seventies Gold",       "Jazz Café",
                            "Reggae Roots",         "Woodland Folk",
                            "Christmas Crackers",   "Party Starters",
                            "Slow Dance",           "Soul Kitchen",
                            "Power Ballads",        "Greatest Love Songs",
                            "Top of the Charts",    "Rock 'n' Roll Jukebox"};
    return w;
}

// Repeats weight the choice: "CD" holds three of the eleven places.
const Words& formats()
{
    static const Words w = {"CD", "CD", "CD", "2CD", "2CD", "3CD", "LP", "2LP", "MC", "MD", "DVD"};
    return w;
}

const Words& shops()
{
    static const Words w = {
        "Woolworths",     "HMV",       "a car boot sale",   "Virgin Megastore", "the market",
        "a charity shop", "Our Price", "the petrol station"};
    return w;
}

const Words& magazines()
{
    static const Words w = {"Q Magazine", "the Sunday paper", "Mixmag", "Select", "Mojo"};
    return w;
}

std::string compilationName(Random& random, std::string_view base, int& year)
{
    // The year (1970 to 2024) and the volume (1 to 30) are drawn whether or not the name uses
    // them. The caller stores the year in the record.
    year = 1970 + static_cast<int>(random.below(55));
    const auto volume = std::to_string(1 + random.below(30));
    switch (random.below(7)) {
    case 0:
        return std::string(base);
    case 1:
    case 2:
        return join({base, " ", volume});
    case 3:
        return join({base, " Volume ", volume});
    case 4:
        return join({base, " ", std::to_string(year)});
    case 5:
        // Adding 100 and cutting the first digit keeps a leading zero: 2005 gives 105 and then
        // "05", 1994 gives 194 and then "94".
        return join({base, " '", std::to_string(year % 100 + 100).substr(1)});
    default:
        return join({base, ": The Collection"});
    }
}

// The kind of key a user types: the initials of the name and its number, upper case.
std::string keyFromName(std::string_view name)
{
    // Takes the first letter of each word and all digits: "Summer Hits 2" gives "SH2". Only a
    // letter right after a space counts, so the quote in "Rock 'n' Roll Jukebox" uses up the
    // word's start and the key is "RRJ".
    std::string initials;
    std::string digits;
    bool wordStart = true;
    for (char c : name) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool digit = c >= '0' && c <= '9';
        if (digit)
            digits += c;
        else if (letter && wordStart)
            initials += c;
        wordStart = c == ' ';
    }
    // Four digits are a year in these names and shrink to the last two, so "Rock Ballads 1994"
    // gives "RB94"; volume numbers have at most two and stay whole.
    if (digits.size() == 4)
        digits = digits.substr(2);
    std::string key = upper(initials.substr(0, 6)) + digits;
    return key.substr(0, 10);
}

// Every letter and digit of the name, cut to the key's ten places.
std::string longKeyFromName(std::string_view name)
{
    // "Late Night Grooves 3" becomes "LATENIGHTG", the number falling outside the ten places. A
    // name with fewer letters and digits is filled up with zeros.
    std::string key;
    for (char c : name)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            key += c;
    while (key.size() < 10)
        key += '0';
    return upper(key.substr(0, 10));
}

// Keys handed out so far, and for each typed key the next number to try after it.
struct CompKeys {
    std::unordered_set<std::string> taken;
    std::unordered_map<std::string, std::uint64_t> nextSuffix;

    // Returns the base itself if it is free, else the base with a number. With "SH" and "SH2"
    // taken, a third call for "SH" tries "SH2", finds it used and gives "SH3" if that is free. The
    // base must not exceed ten characters, because a free one is returned uncut.
    std::string unique(std::string base)
    {
        if (base.empty())
            base.push_back('C');
        if (taken.insert(base).second)
            return base;
        // try_emplace leaves an existing counter alone, so a base in frequent use resumes where it
        // stopped and does not try every number from 2 again.
        auto& n = nextSuffix.try_emplace(base, 2).first->second;
        for (;; ++n) {
            const auto suffix = std::to_string(n);
            // The base gives way to the suffix to keep ten places: "LATENIGHTG" with 2 becomes
            // "LATENIGHT2".
            std::string key = base.substr(0, 10 - suffix.size()) + suffix;
            if (taken.insert(key).second)
                return key;
        }
    }
};

// Half the compilations get no notes. Line breaks are a carriage return and a line feed, the
// stored form that the entry window's notes box converts.
std::string compilationNotes(Random& random)
{
    switch (random.below(10)) {
    case 0:
        return join({"Bought at ", random.pick(shops())});
    case 1:
        return join({"Bought at ", random.pick(shops()), "\r\nDisc 2 scratched"});
    case 2:
        return "Filed under C:\\Music\\Compilations";
    case 3:
        return join({"Gift from ", random.pick(cultures()[0].first)});
    case 4:
        return "Sleeve missing";
    default:
        return {};
    }
}

// Two of the six cases give no details.
std::string compilationDetails(Random& random)
{
    switch (random.below(6)) {
    case 0:
        return "Various artists";
    case 1:
        return join(
            {"Mixed by DJ ", random.pick(cultures()[random.below(cultures().size())].first)});
    case 2:
        return join({"Free with ", random.pick(magazines())});
    case 3:
        return join({random.pick(labels()), " Records"});
    default:
        return {};
    }
}

// One track for 60 rows in a hundred, two for 25, three for 10, and four to six for the last 5.
int rowTracks(Random& random)
{
    const auto roll = random.below(100);
    if (roll < 60)
        return 1;
    if (roll < 85)
        return 2;
    if (roll < 95)
        return 3;
    return 4 + static_cast<int>(random.below(3));
}

// Makes the rows of compilations, choosing artists by slot number and writing their keys. It holds
// the shared generator by reference, so making a row advances the sequence for everything after
// it.
class RowMaker
{
public:
    // avoid: a slot no row may name (the deleted artist of a sound sample), or NoSlot.
    RowMaker(Random& random, std::uint64_t slots, std::uint64_t avoid)
        : m_random(random), m_slots(slots), m_avoid(avoid)
    {
    }

    // The largest 64-bit value, which no slot reaches, so the test in artist then lets every slot
    // through.
    static constexpr std::uint64_t NoSlot = ~std::uint64_t(0);

    // Artists often appear on many compilations, most on few: favour the low numbers.
    std::uint64_t artist()
    {
        for (;;) {
            // Squaring favours small numbers: with 1,000 slots u = 0.5 gives slot 250, so half the
            // draws fall in the first quarter. The upper bound guards against rounding up to
            // m_slots.
            const double u = m_random.unit();
            const auto slot = std::min<std::uint64_t>(
                m_slots - 1, static_cast<std::uint64_t>(static_cast<double>(m_slots) * u * u));
            if (slot != m_avoid)
                return slot;
        }
    }

    // Needs a slot besides a and b, or it would not end; make ensures this by capping the number
    // of artists. Passing the same slot twice excludes just that one.
    std::uint64_t artistOtherThan(std::uint64_t a, std::uint64_t b)
    {
        for (;;) {
            const auto c = artist();
            if (c != a && c != b)
                return c;
            // With three slots, slot 2 needs u above about 0.82, so the first one left is taken
            // instead of drawing on. These small catalogues have no slot to avoid, so m_avoid need
            // not be tested.
            if (m_slots <= 3) // too few artists for the favouring to find one quickly
                for (std::uint64_t d = 0; d < m_slots; ++d)
                    if (d != a && d != b)
                        return d;
        }
    }

    // codes empty: as many artists and conjunctions as chance gives.
    SampleRow make(const std::string& compKey, int artists, std::string_view code1,
                   std::string_view code2, std::uint64_t first)
    {
        SampleRow row;
        row.compKey = compKey;
        row.bandKey1 = bandKeyFor(first);
        // A row never names more artists than exist, so with two artists a request for three
        // becomes two.
        artists = std::min<int>(artists, static_cast<int>(std::min<std::uint64_t>(m_slots, 3)));
        if (artists >= 2) {
            const auto second = artistOtherThan(first, first);
            row.col1 = code1.empty() ? pickCode() : std::string(code1);
            row.bandKey2 = bandKeyFor(second);
            if (artists == 3) {
                // The third artist differs from both others, so no artist appears twice in a row.
                // A second code given for fewer than three artists is ignored.
                row.col2 = code2.empty() ? pickCode() : std::string(code2);
                row.bandKey3 = bandKeyFor(artistOtherThan(first, second));
            }
        }
        row.tracks = rowTracks(m_random);
        return row;
    }

    SampleRow random(const std::string& compKey)
    {
        const auto roll = m_random.below(100);
        // 55 rows in a hundred have one artist, 30 have two and 15 have three.
        const int artists = roll < 55 ? 1 : roll < 85 ? 2 : 3;
        return make(compKey, artists, {}, {}, artist());
    }

private:
    std::string pickCode()
    {
        return std::string(ConjunctionCodes[m_random.below(ConjunctionCodes.size())]);
    }

    Random& m_random;
    std::uint64_t m_slots;
    std::uint64_t m_avoid;
};

} // namespace

// Writes the number in base 36, right-aligned in ten places: 5 gives "0000000005", 35 gives
// "000000000Z" and 36 gives "0000000010". The fixed width and the digits' ASCII order make the
// keys sort like the numbers. Only 36^10 and above would lose leading digits.
std::string bandKeyFor(std::uint64_t number)
{
    static constexpr char Digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string key(10, '0');
    for (int place = 9; place >= 0 && number; --place) {
        key[static_cast<std::size_t>(place)] = Digits[number % 36];
        number /= 36;
    }
    return key;
}

std::size_t characterCount(std::string_view utf8)
{
    // Counts every byte except UTF-8 continuation bytes, those of the form 10xxxxxx: "Zoé" has
    // four bytes but three characters.
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// Sends the whole sample to the sink. The order of the calls matters: artists precede the rows
// that name them, and deletions come after the records they leave orphaned.
void generateSample(const SampleSize& size, SampleSink& sink)
{
    Random random(size.seed);

    for (const auto& c : Countries)
        sink.country({std::string(c.key), std::string(c.name)});

    // One artist more than asked for is entered and then deleted again, as users do: its key
    // becomes a gap and some rows keep naming it.
    const bool withDeleted = size.artists >= 10;
    // 100 artists asked for means slots 0 to 100, and deleting one brings the number back to 100.
    // The limit of ten ensures that slot 5 exists.
    const auto slots = static_cast<std::uint64_t>(size.artists) + (withDeleted ? 1 : 0);
    const std::uint64_t deletedSlot = 5;

    // The names taken are forgotten once the artists are written: the rows never need them.
    auto names = std::make_unique<ArtistNames>(random, static_cast<std::size_t>(slots));
    for (std::uint64_t i = 0; i < slots; ++i) {
        SampleArtist a;
        a.key = bandKeyFor(i);
        int culture = -1;
        a.name = names->next(culture);
        a.details = artistDetails(random, a.name);
        // A known culture gives one of its own countries in 85 cases of 100. Without one, any row
        // of the table serves in 70 of 100. Otherwise the country stays unset.
        if (culture >= 0 && random.chance(0.85))
            a.country =
                std::string(random.pick(cultures()[static_cast<std::size_t>(culture)].countries));
        else if (culture < 0 && random.chance(0.7))
            a.country = std::string(Countries[random.below(std::size(Countries))].key);
        // The link goes to a lower slot, so it names an artist already written and never the
        // artist itself; slot 0 has none before it and gets no link.
        if (i > 0 && random.chance(0.04)) {
            a.link1Key = bandKeyFor(random.below(i));
            static const Words kinds = {"AK", "MB", "SP", "EX"};
            a.link1Dtls = std::string(random.pick(kinds));
        }
        sink.artist(a);
    }
    names.reset();

    const auto compilations = static_cast<std::uint64_t>(size.compilations);
    if (compilations == 0)
        return;

    // Rows per compilation: one compilation keeps none, the others share the rows.
    const std::int64_t emptyComp =
        compilations >= 2 ? std::min<std::int64_t>(3, static_cast<std::int64_t>(compilations) - 1)
                          : -1;
    // Index 3 stays empty, or the last one when there are fewer than four; a single compilation
    // keeps its rows. So filled is at least 1 and the divisions below hold.
    const auto filled = compilations - (emptyComp >= 0 ? 1 : 0);
    std::vector<std::int64_t> counts(compilations, 0);
    {
        // An even split, the remainder going one each to the first ones: 20 rows over four
        // compilations, of which index 3 is empty, give 7, 7, 6 and 0.
        const auto rows = static_cast<std::uint64_t>(size.rows);
        const auto base = rows / filled;
        const auto extra = rows % filled;
        std::uint64_t n = 0;
        for (std::uint64_t c = 0; c < compilations; ++c)
            if (static_cast<std::int64_t>(c) != emptyComp)
                counts[c] = static_cast<std::int64_t>(base + (n++ < extra ? 1 : 0));
        // Uneven sizes, the total kept: move rows between neighbours, never below one.
        for (std::uint64_t c = 1; c + 1 < compilations; c += 2) {
            // The pairs are (1, 2), (3, 4) and so on. One that touches the empty compilation is
            // skipped, or it might gain rows; index 0 is in no pair and keeps its even share.
            if (static_cast<std::int64_t>(c) == emptyComp ||
                static_cast<std::int64_t>(c + 1) == emptyComp)
                continue;
            // Counts of 7 and 6 leave 5 to spare: a draw of 3 makes them 10 and 3. A count of 1 or
            // 0 has nothing to give.
            const auto spare = counts[c + 1] - 1;
            const auto move =
                spare > 0
                    ? static_cast<std::int64_t>(random.below(static_cast<std::uint64_t>(spare) + 1))
                    : 0;
            counts[c] += move;
            counts[c + 1] -= move;
        }
    }

    // Without faults no row may name the artist deleted at the end; with faults, rows may pick it
    // like any other.
    RowMaker rowMaker(random, slots,
                      withDeleted && !size.withFaults ? deletedSlot : RowMaker::NoSlot);
    CompKeys keys;
    std::vector<SampleRow> firstRows;
    std::string firstKey;
    std::string sharedName;
    const auto& allSeries = series();

    for (std::uint64_t c = 0; c < compilations; ++c) {
        SampleCompilation comp;
        int year = 0;
        // The first three names do not depend on the seed, and neither do their keys: "SH",
        // "LATENIGHTG" and "SH2".
        if (c == 0) {
            comp.name = std::string(allSeries[0]);
            year = 1994;
        } else if (c == 1) {
            comp.name = join({allSeries[6], " ", "3"});
            year = 1999;
        } else if (c == 2) {
            // The first compilation's series again: its key begins with the first one's.
            comp.name = join({allSeries[0], " 2"});
            year = 1995;
        } else if (c == 5 && !sharedName.empty()) {
            // Names need not be unique; a name seek finds the first of them.
            comp.name = sharedName;
            year = 2001;
        } else {
            comp.name = compilationName(random, random.pick(allSeries), year);
            // Index 5 repeats this name under a key of its own, so the shared name appears only
            // with six compilations or more.
            if (c == 4)
                sharedName = comp.name;
        }
        comp.key = keys.unique(c == 1 ? longKeyFromName(comp.name) : keyFromName(comp.name));
        comp.details = compilationDetails(random);
        comp.format = std::string(random.pick(formats()));
        // About three records in a hundred have year 0, even if the name itself carries a year.
        comp.year = random.chance(0.03) ? 0 : year;
        comp.notes = compilationNotes(random);
        if (c == 2)
            comp.notes = "Filed under C:\\Music\\Compilations";
        comp.location = std::string(1, static_cast<char>('A' + random.below(8)));

        std::vector<SampleRow> rows;
        rows.reserve(static_cast<std::size_t>(counts[c]));
        for (std::int64_t r = 0; r < counts[c]; ++r) {
            if (c == 0 && r < 4) {
                // The first compilation shows every conjunction (and with faults a missing
                // artist).
                static constexpr int Artists[] = {2, 3, 2, 1};
                static constexpr std::string_view Code1[] = {"&", "W", "R", ""};
                static constexpr std::string_view Code2[] = {"", "F", "", ""};
                // The fourth row has a single artist, so with faults the deleted one is all it
                // names. Setting the slot here passes by the draw in artist.
                const auto first =
                    r == 3 && withDeleted && size.withFaults ? deletedSlot : rowMaker.artist();
                rows.push_back(rowMaker.make(comp.key, Artists[r], Code1[r], Code2[r], first));
            } else {
                rows.push_back(rowMaker.random(comp.key));
            }
        }
        // The totals come from the finished rows, which is why these are built and held before the
        // compilation is sent. Both are cut at 99, so 120 tracks are stored as 99.
        int tracks = 0;
        for (const auto& row : rows)
            tracks += row.tracks;
        comp.tracks = std::min(tracks, 99);
        comp.bands = static_cast<int>(std::min<std::size_t>(rows.size(), 99));

        sink.compilation(comp);
        for (const auto& row : rows)
            sink.row(row);
        if (c == 0) {
            // Moved only after the rows have gone to the sink, since the vector is left without
            // them.
            firstRows = std::move(rows);
            firstKey = comp.key;
        }
    }

    if (withDeleted)
        sink.deleteArtist(bandKeyFor(deletedSlot));

    // The first compilation is saved once more, its last row moved to the top: the rows are
    // deleted and written again, so they now stand at the end of the file.
    if (firstRows.size() > 1) {
        // Rows a, b, c, d become d, a, b, c. The compilation record need not be sent again,
        // because its totals do not depend on the order.
        std::rotate(firstRows.begin(), firstRows.end() - 1, firstRows.end());
        sink.deleteRows(firstKey);
        for (const auto& row : firstRows)
            sink.row(row);
    }

    // A compilation deleted by a program that left its rows: they name no compilation now.
    if (size.withFaults && size.artists > 0) {
        SampleCompilation gone;
        int year = 0;
        gone.name = compilationName(random, random.pick(allSeries), year);
        gone.year = year;
        // Unique among all keys handed out, so the two rows left behind cannot fall under a
        // compilation that still exists.
        gone.key = keys.unique(keyFromName(gone.name));
        gone.format = std::string(random.pick(formats()));
        std::vector<SampleRow> rows = {rowMaker.random(gone.key), rowMaker.random(gone.key)};
        for (const auto& row : rows)
            gone.tracks += row.tracks;
        gone.bands = static_cast<int>(rows.size());
        sink.compilation(gone);
        for (const auto& row : rows)
            sink.row(row);
        sink.deleteCompilation(gone.key);
    }
}

} // namespace sample
