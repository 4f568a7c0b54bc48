/* SPDX-License-Identifier: MIT */
/* Stands in for the indexer tool: a program that exits at once, so that a
 * benchmark measures only what it costs to start and wait for it. */
int main(void)
{
    return 0;
}
