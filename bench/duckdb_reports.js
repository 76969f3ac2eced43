// The reports and the relations counts in DuckDB, the peer a data-minded user would pick: one
// thread, the tables loaded first from the tool's dumps (not timed), then each query timed alone
// as it builds its whole answer in order. Run by brellon-bench-reports (BM_DuckDB):
//   node duckdb_reports.js DUCKDB_DIR DUMP_DIR QUERY REPEAT
// prints one line: "seconds rows" (the fastest of REPEAT runs, and the answer's row count; for
// the relations the sum of the three counts).
'use strict';

const path = require('path');
const { createRequire } = require('module');

const [duckdbDir, dumps, query, repeatText] = process.argv.slice(2);
const { DuckDBInstance } = createRequire(path.join(duckdbDir, 'package.json'))('@duckdb/node-api');

// Keys match as the catalogue's indexes match them: letter case and trailing blanks ignored.
const k = (column) => `upper(rtrim(${column}))`;

const queries = {
    // Each compilation in name order with its rows in key order, the artists named as one text.
    compilations: `
        SELECT c.COMPNAME, c.COMPKEY, c.COMPYEAR, c.COMPFMT,
               concat_ws(' ', coalesce(b1.BANDNAME, '(missing artist ' || r.BANDKEY1 || ')'),
                         CASE WHEN r.BANDKEY2 <> '' THEN r.BANDCOL1 || ' ' ||
                              coalesce(b2.BANDNAME, '(missing artist ' || r.BANDKEY2 || ')') END,
                         CASE WHEN r.BANDKEY3 <> '' THEN r.BANDCOL2 || ' ' ||
                              coalesce(b3.BANDNAME, '(missing artist ' || r.BANDKEY3 || ')') END)
                   AS ARTISTS,
               r.BANDTRACKS
        FROM comps c
        LEFT JOIN rows r ON ${k('r.COMPKEY')} = ${k('c.COMPKEY')}
        LEFT JOIN bands b1 ON ${k('b1.BANDKEY')} = ${k('r.BANDKEY1')}
        LEFT JOIN bands b2 ON ${k('b2.BANDKEY')} = ${k('r.BANDKEY2')}
        LEFT JOIN bands b3 ON ${k('b3.BANDKEY')} = ${k('r.BANDKEY3')}
        ORDER BY c.COMPNAME, c.rid, r.rid`,
    // Per artist the compilations it appears on, most first, ties in name order.
    appearances: `
        WITH named AS (
            SELECT r.COMPKEY, x.BANDKEY FROM rows r,
                   LATERAL (VALUES (r.BANDKEY1), (r.BANDKEY2), (r.BANDKEY3)) x(BANDKEY)
            WHERE x.BANDKEY <> '' AND ${k('r.COMPKEY')} IN (SELECT ${k('COMPKEY')} FROM comps)),
        per AS (SELECT ${k('BANDKEY')} AS key, count(DISTINCT ${k('COMPKEY')}) AS n
                FROM named GROUP BY ALL)
        SELECT b.BANDNAME, b.BANDKEY, coalesce(per.n, 0) AS n
        FROM bands b LEFT JOIN per ON per.key = ${k('b.BANDKEY')}
        ORDER BY n DESC, b.BANDNAME, b.rid`,
    // Per artist the tracks of the rows that name it, each row once.
    tracks: `
        WITH named AS (
            SELECT DISTINCT r.rid, ${k('x.BANDKEY')} AS key, r.BANDTRACKS FROM rows r,
                   LATERAL (VALUES (r.BANDKEY1), (r.BANDKEY2), (r.BANDKEY3)) x(BANDKEY)
            WHERE x.BANDKEY <> ''),
        per AS (SELECT key, sum(TRY_CAST(BANDTRACKS AS DOUBLE)) AS n FROM named GROUP BY key)
        SELECT b.BANDNAME, b.BANDKEY, coalesce(per.n, 0) AS n
        FROM bands b LEFT JOIN per ON per.key = ${k('b.BANDKEY')}
        ORDER BY n DESC, b.BANDNAME, b.rid`,
    // Every artist in name order with its country's name.
    artists: `
        SELECT b.BANDNAME, b.BANDKEY,
               CASE WHEN b.BANDCNTRY = '' THEN ''
                    ELSE coalesce(c.CNTRYNAME, '(unknown country ' || b.BANDCNTRY || ')') END,
               b.BANDDTLS
        FROM bands b LEFT JOIN countrys c ON ${k('c.CNTRYKEY')} = ${k('b.BANDCNTRY')}
        ORDER BY b.BANDNAME, b.rid`,
    // The relations counts: rows naming no compilation, keys naming no artist, artists on no row.
    relations: `
        WITH keys AS (
            SELECT x.BANDKEY FROM rows r,
                   LATERAL (VALUES (r.BANDKEY1), (r.BANDKEY2), (r.BANDKEY3)) x(BANDKEY)
            WHERE x.BANDKEY <> '')
        SELECT 'missing compilation' AS kind, count(*) AS count_star FROM rows r
            WHERE ${k('r.COMPKEY')} NOT IN (SELECT ${k('COMPKEY')} FROM comps)
        UNION ALL
        SELECT 'missing artist', count(*) FROM keys
            WHERE ${k('BANDKEY')} NOT IN (SELECT ${k('BANDKEY')} FROM bands)
        UNION ALL
        SELECT 'artist on no row', count(*) FROM bands
            WHERE ${k('BANDKEY')} NOT IN (SELECT ${k('BANDKEY')} FROM keys)`,
};

async function main() {
    if (!queries[query])
        throw new Error(`no query ${query}`);
    const instance = await DuckDBInstance.create(':memory:', { threads: '1' });
    const db = await instance.connect();
    const load = async (table, file) => {
        const source = path.join(dumps, file).replaceAll("'", "''");
        await db.run(`CREATE TABLE ${table} AS SELECT row_number() OVER () AS rid, * FROM
                      read_csv('${source}', delim = '\t', header = true, quote = '', escape = '',
                               all_varchar = true, null_padding = true)`);
    };
    await load('bands', 'BANDS.tsv');
    await load('comps', 'COMPS.tsv');
    await load('rows', 'COMPTRKS.tsv');
    await load('countrys', 'COUNTRYS.tsv');
    for (const t of ['bands', 'comps', 'rows', 'countrys']) {
        const cols = await db.runAndReadAll(
            `SELECT column_name FROM information_schema.columns WHERE table_name = '${t}'`);
        for (const [c] of cols.getRows())
            if (c !== 'rid')
                await db.run(`UPDATE ${t} SET "${c}" = coalesce("${c}", '')`);
    }
    let best = Infinity;
    let rows = 0;
    for (let i = 0; i < Math.max(1, Number(repeatText) || 1); ++i) {
        const start = process.hrtime.bigint();
        await db.run(`CREATE OR REPLACE TEMP TABLE answer AS ${queries[query]}`);
        best = Math.min(best, Number(process.hrtime.bigint() - start) / 1e9);
        // The relations answer is three counts: their sum stands for it.
        const counted = await db.runAndReadAll(query === 'relations'
            ? 'SELECT sum(count_star) FROM answer' : 'SELECT count(*) FROM answer');
        rows = Number(counted.getRows()[0][0]);
    }
    console.log(`${best} ${rows}`);
}

main().catch((e) => {
    console.error(e.message || e);
    process.exit(1);
});
